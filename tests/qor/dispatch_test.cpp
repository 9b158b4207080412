// Classes, typed dispatch and creation through the host stand-in.
#include "qor/qor.h"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Registers a small probe class whose methods write what they received into the shared string
// last, then sends it messages by typed call, with atoms, and by raw call, with plain C arguments.
// Comparing last with the expected text shows which method ran and how its arguments were
// converted. The fixture registers the class once, before its tests create probes through
// object_new. The Creation tests use classes of their own to check constructors, namespaces,
// copies and the message table.
struct probe {
    qor_object ob;
    std::string *log; // what the last method saw
};

// Keeps its text until the next method writes it, so tests clear it where a call that runs nothing
// must be told from an earlier success.
std::string last;


void *m_long(probe *, long v)
{
    last = "long " + std::to_string(v);
    return nullptr;
}
void *m_float(probe *, double v)
{
    last = "float " + std::to_string(v);
    return nullptr;
}
void *m_sym(probe *, qor_symbol *s)
{
    last = std::string("sym ") + (s ? s->s_name : "(null)");
    return nullptr;
}
void *m_obj(probe *, void *o)
{
    last = o ? "obj set" : "obj null";
    return nullptr;
}
// Integers, pointers and doubles alternate on purpose: common calling conventions pass doubles in
// separate registers, so a dispatcher that puts one argument in the wrong place shows up in the
// text.
void *m_mixed(probe *, long a, double b, qor_symbol *c, long d, double e)
{
    last = "mixed " + std::to_string(a) + " " + std::to_string(b) + " " + c->s_name + " " +
           std::to_string(d) + " " + std::to_string(e);
    return nullptr;
}
// The first atom is read only when argc is not zero, since an empty message may come without an
// atom array.
void *m_gimme(probe *, qor_symbol *s, long argc, qor_atom *argv)
{
    last = std::string("gimme ") + s->s_name + " " + std::to_string(argc) +
           (argc ? " " + std::to_string(atom_getlong(argv)) : "");
    return nullptr;
}
// Adds the count to 100 so the answer proves that argc arrived: two atoms give 102, none gives
// 100. It writes through rv without a check, so the dispatcher has to supply an atom even when the
// caller passed none.
void *m_gimmeback(probe *, qor_symbol *, long argc, qor_atom *, qor_atom *rv)
{
    atom_setlong(rv, 100 + argc);
    last = "gimmeback";
    return nullptr;
}
// Answers with an object made during the call, which nobody else holds.
void *m_gimmeback_object(probe *, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    atom_setobj(rv, atomarray_new(0, nullptr));
    return nullptr;
}
// Set by the test before the call and freed by it afterwards; the method below merely lends it
// out.
void *kept_answer = nullptr;
void *m_gimmeback_kept(probe *, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    atom_setobj(rv, kept_answer);
    return nullptr;
}
// Returns the sum of two pointer-sized arguments, so one result shows that both came through a raw
// call unchanged.
void *m_private(probe *, void *a, void *b)
{
    last = "private";
    return reinterpret_cast<void *>(reinterpret_cast<intptr_t>(a) + reinterpret_cast<intptr_t>(b));
}
void *m_typed_wrapper(probe *, qor_symbol *, long argc, qor_atom *)
{
    last = "wrapper " + std::to_string(argc);
    return nullptr;
}

// Filled in by SetUpTestSuite. probe_new allocates from it, so no probe can be made before that
// has run.
qor_class *probe_class;

void *probe_new(void)
{
    return object_alloc(probe_class);
}

// Registration happens once for the suite, not before each test, because a second class of the
// same name in a namespace is refused as a duplicate.
class Dispatch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        probe_class = class_new("dispatch_probe", QOR_METHOD(probe_new), nullptr, sizeof(probe), nullptr, 0);
        // The argument codes are a variable list closed by 0. They have to match the C parameters
        // after the receiver, as a typed call builds its arguments from them.
        class_addmethod(probe_class, QOR_METHOD(m_long), "l", QOR_A_LONG, 0);
        class_addmethod(probe_class, QOR_METHOD(m_float), "f", QOR_A_FLOAT, 0);
        class_addmethod(probe_class, QOR_METHOD(m_sym), "s", QOR_A_SYM, 0);
        class_addmethod(probe_class, QOR_METHOD(m_obj), "o", QOR_A_OBJ, 0);
        class_addmethod(probe_class, QOR_METHOD(m_long), "dl", QOR_A_DEFLONG, 0);
        class_addmethod(probe_class, QOR_METHOD(m_sym), "ds", QOR_A_DEFSYM, 0);
        class_addmethod(probe_class, QOR_METHOD(m_mixed), "mixed", QOR_A_LONG, QOR_A_FLOAT, QOR_A_SYM,
                        QOR_A_LONG, QOR_A_FLOAT, 0);
        // The same function serves two messages with different codes, so the selector it is handed
        // tells them apart in the text.
        class_addmethod(probe_class, QOR_METHOD(m_gimme), "g", QOR_A_GIMME, 0);
        class_addmethod(probe_class, QOR_METHOD(m_gimme), "deferred", QOR_A_DEFER, 0);
        class_addmethod(probe_class, QOR_METHOD(m_gimmeback), "gb", QOR_A_GIMMEBACK, 0);
        class_addmethod(probe_class, QOR_METHOD(m_gimmeback_object), "gbobj", QOR_A_GIMMEBACK, 0);
        class_addmethod(probe_class, QOR_METHOD(m_gimmeback_kept), "gbkept", QOR_A_GIMMEBACK, 0);
        class_addmethod(probe_class, QOR_METHOD(m_private), "p", QOR_A_CANT, 0);
        // Registers the private method first; the next line adds a typed wrapper under the same
        // name for calls that arrive with atoms.
        class_addmethod(probe_class, QOR_METHOD(m_private), "pw", QOR_A_CANT, 0);
        class_addtypedwrapper(probe_class, QOR_METHOD(m_typed_wrapper), "pw", QOR_A_GIMME, 0);
        ASSERT_EQ(class_register(gensym("nobox"), probe_class), QOR_ERR_NONE);
    }
};

using test::F;
using test::L;
const auto Y = test::S;

TEST_F(Dispatch, TypedCallsConvertAtomsByTypeCode)
{
    void *x = object_new(gensym("nobox"), gensym("dispatch_probe"));
    ASSERT_NE(x, nullptr);
    // One typed call: the message, its atoms and the text the method should leave in last.
    struct row {
        const char *msg;
        std::vector<qor_atom> args;
        std::string expect;
    } rows[] = {
        {"l", {L(7)}, "long 7"},
        {"l", {F(2.9)}, "long 2"},
        {"f", {F(2.5)}, "float 2.500000"},
        {"f", {L(3)}, "float 3.000000"},
        {"s", {Y("abc")}, "sym abc"},
        {"o", {}, "obj null"},
        {"dl", {}, "long 0"},
        {"ds", {}, "sym "},
        {"mixed", {L(1), F(0.25), Y("w"), L(-4), F(8)}, "mixed 1 0.250000 w -4 8.000000"},
        {"g", {L(5), L(6)}, "gimme g 2 5"},
        {"deferred", {L(9)}, "gimme deferred 1 9"},
    };
    // The rows cover conversion and missing arguments. A float 2.9 for a long is cut to 2, and a
    // long 3 for a float prints as 3.000000. With no atoms, an object arrives as null, a default
    // long as 0 and a default symbol as the empty symbol, hence "sym " and not "sym (null)".
    for (auto &r : rows) {
        // Without this, a message that ran nothing could pass on the text of the row before.
        last.clear();
        EXPECT_EQ(object_method_typed(x, gensym(r.msg), long(r.args.size()), r.args.data(), nullptr), QOR_ERR_NONE)
            << r.msg;
        EXPECT_EQ(last, r.expect) << r.msg;
    }
    object_free(x);
}

TEST_F(Dispatch, AnswerAtomAndPrivateMethods)
{
    void *x = object_new(gensym("nobox"), gensym("dispatch_probe"));
    qor_atom args[2] = {L(1), L(2)};
    qor_atom rv{};
    EXPECT_EQ(object_method_typed(x, gensym("gb"), 2, args, &rv), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&rv), 102);
    // A typed call without an answer atom still runs; an object made as the
    // answer is freed (the sanitizer build would report it as a leak).
    EXPECT_EQ(object_method_typed(x, gensym("gb"), 0, nullptr, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(object_method_typed(x, gensym("gbobj"), 0, nullptr, nullptr), QOR_ERR_NONE);
    // Any other object answered belongs to someone and stays alive.
    kept_answer = linklist_new();
    EXPECT_EQ(object_method_typed(x, gensym("gbkept"), 0, nullptr, nullptr), QOR_ERR_NONE);
    // Had the dispatcher freed every object answered, this one would be gone and the free below
    // would be a second one.
    EXPECT_TRUE(object_islive(kept_answer));
    object_free(kept_answer);

    // An empty string after the call proves that the private method did not run, beyond the error
    // code.
    last.clear();
    EXPECT_NE(object_method_typed(x, gensym("p"), 2, args, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(last, "");
    // A private message with a typed wrapper goes through the wrapper.
    EXPECT_EQ(object_method_typed(x, gensym("pw"), 2, args, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(last, "wrapper 2");
    // Raw calls reach the private method itself with its arguments.
    EXPECT_EQ(object_method(x, gensym("p"), (void *)40, (void *)2), (void *)42);

    // An unknown message gives null on a raw call, which has no error code to return, while a
    // typed call reports an error.
    EXPECT_EQ(object_method(x, gensym("nonesuch")), nullptr);
    EXPECT_NE(object_method_typed(x, gensym("nonesuch"), 0, nullptr, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(object_getmethod(x, gensym("nonesuch")), nullptr);
    EXPECT_EQ(object_getmethod(x, gensym("l")), QOR_METHOD(m_long));
    object_free(x);
}

// The console names the object a line is posted on, so the text leaves the
// class out: a sink that prefixes the class shows it once.
TEST_F(Dispatch, MessagesRefusedAreToldOnTheReceiverWithoutItsClass)
{
    void *x = object_new(gensym("nobox"), gensym("dispatch_probe"));
    test::console_capture console;
    EXPECT_EQ(typedmess(x, gensym("nonesuch"), 0, nullptr), QOR_ERR_GENERIC);
    EXPECT_EQ(typedmess(x, gensym("p"), 0, nullptr), QOR_ERR_GENERIC);
    // Stops here on a wrong count: one line is expected for each of the two refusals.
    ASSERT_EQ(console.lines.size(), 2u);
    for (const test::console_line &l : console.lines) {
        EXPECT_EQ(l.object, x);
        EXPECT_EQ(l.kind, QOR_CONSOLE_ERROR);
    }
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              (std::vector<std::string>{"doesn't understand \"nonesuch\"", "\"p\" is private"}));
    object_free(x);
}

TEST_F(Dispatch, RawCallsPassCountAndAtomsToGimmeMethods)
{
    void *x = object_new(gensym("nobox"), gensym("dispatch_probe"));
    qor_atom a = L(11);
    // A raw call converts nothing, so the count goes in as a pointer-sized value and the atoms as
    // an address, just as the method declares them.
    object_method(x, gensym("g"), (void *)1, &a);
    EXPECT_EQ(last, "gimme g 1 11");
    qor_atom rv{};
    object_method(x, gensym("gb"), (void *)0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 100);
    object_free(x);
}

TEST_F(Dispatch, FreedOrForeignPointersAreRefused)
{
    void *x = object_new(gensym("nobox"), gensym("dispatch_probe"));
    EXPECT_TRUE(object_islive(x));
    // After this x is only an address. The second free has to notice that and return an error
    // instead of running the free again.
    EXPECT_EQ(object_free(x), QOR_ERR_NONE);
    EXPECT_FALSE(object_islive(x));
    EXPECT_EQ(object_free(x), QOR_ERR_INVALID_PTR);
    // A plain int has no object header, so both calls must turn its address down before reading it
    // as an object.
    int not_an_object = 0;
    EXPECT_EQ(object_method_typed(&not_an_object, gensym("l"), 0, nullptr, nullptr), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(object_free(&not_an_object), QOR_ERR_INVALID_PTR);
}

// Constructors: typed creation converts atoms and fills defaults.
struct made {
    // The header stays first, because the pointer from object_alloc is used both as the object and
    // as a made.
    qor_object ob;
    long a;
    qor_symbol *b;
    double c;
};
qor_class *made_class;

// Receives its arguments already converted, in the order of the type list given to class_new;
// changing the parameters means changing that list too.
void *made_new(long a, qor_symbol *b, double c)
{
    auto *x = static_cast<made *>(object_alloc(made_class));
    x->a = a;
    x->b = b;
    x->c = c;
    return x;
}

TEST(Creation, TypedConstructorsTakeDefaultsAndFloats)
{
    // The codes follow made_new: long, symbol, double. The first two are the default kinds, which
    // may be left out by the caller.
    made_class = class_new("creation_made", QOR_METHOD(made_new), nullptr, sizeof(made), nullptr,
                           QOR_A_DEFLONG, QOR_A_DEFSYM, QOR_A_FLOAT, 0);
    ASSERT_EQ(class_register(gensym("nobox"), made_class), QOR_ERR_NONE);
    qor_atom args[3] = {L(4), Y("q"), F(1.5)};
    auto *x = static_cast<made *>(object_new_typed(gensym("nobox"), gensym("creation_made"), 3, args));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->a, 4);
    EXPECT_EQ(x->b, gensym("q"));
    EXPECT_EQ(x->c, 1.5);
    object_free(x);
    // With no atoms, a becomes 0 and b the empty symbol. c has no default code and is not checked.
    x = static_cast<made *>(object_new_typed(gensym("nobox"), gensym("creation_made"), 0, nullptr));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->a, 0);
    EXPECT_EQ(x->b, gensym(""));
    object_free(x);
}

TEST(Creation, NamespacesAreKeptApart)
{
    // Three classes share one name. a and b can both be registered because their namespaces
    // differ; c meets b in "vexil" and is refused.
    qor_class *a = class_new("same_name", QOR_METHOD(probe_new), nullptr, sizeof(probe), nullptr, 0);
    qor_class *b = class_new("same_name", QOR_METHOD(probe_new), nullptr, sizeof(probe), nullptr, 0);
    qor_class *c = class_new("same_name", QOR_METHOD(probe_new), nullptr, sizeof(probe), nullptr, 0);
    EXPECT_EQ(class_register(gensym("nobox"), a), QOR_ERR_NONE);
    EXPECT_EQ(class_register(gensym("vexil"), b), QOR_ERR_NONE);
    EXPECT_EQ(class_register(gensym("vexil"), c), QOR_ERR_DUPLICATE);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("same_name")), a);
    EXPECT_EQ(class_findbyname(gensym("vexil"), gensym("same_name")), b);
    // A lookup in a third namespace finds nothing, even though two others know the name.
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("same_name")), nullptr);
    EXPECT_EQ(object_new(gensym("box"), gensym("same_name")), nullptr);
    // The refused class was never registered and still belongs to the test, which has to free it.
    // Freeing b, which was registered, also takes its name out of the namespace.
    EXPECT_EQ(class_free(c), QOR_ERR_NONE);
    EXPECT_EQ(class_free(b), QOR_ERR_NONE);
    EXPECT_EQ(class_findbyname(gensym("vexil"), gensym("same_name")), nullptr);
}

TEST(Creation, ClassCopyKeepsMessagesAndTypeList)
{
    ASSERT_EQ(class_copy(gensym("nobox"), gensym("linklist"), gensym("copyspace"), gensym("mylist")), QOR_ERR_NONE);
    qor_class *c = class_findbyname(gensym("copyspace"), gensym("mylist"));
    ASSERT_NE(c, nullptr);
    // The copy answers with its new name, not with "linklist".
    EXPECT_EQ(class_nameget(c), gensym("mylist"));
    void *list = object_new(gensym("copyspace"), gensym("mylist"));
    ASSERT_NE(list, nullptr);
    // The list is put into itself, which saves making a second object. getsize answers through a
    // pointer-sized result, so the count 1 is compared as a pointer.
    object_method(list, gensym("append"), list);
    EXPECT_EQ(object_method(list, gensym("getsize")), (void *)1);
    object_method(list, gensym("chuck"));
    EXPECT_FALSE(object_islive(list));
}

TEST(Creation, MessageTableKeepsOrderAndMethodObjects)
{
    // Has no constructor, as the test looks at the table and never creates an object of this
    // class.
    qor_class *c = class_new("ordered", nullptr, nullptr, sizeof(probe), nullptr, 0);
    EXPECT_EQ(class_addmethod(c, QOR_METHOD(m_long), "b", QOR_A_LONG, 0), QOR_ERR_NONE);
    EXPECT_EQ(class_addmethod(c, QOR_METHOD(m_long), "a", QOR_A_LONG, 0), QOR_ERR_NONE);
    // A repeated name is refused and adds no entry, so the table holds three below: "b", "a" and
    // "eight".
    EXPECT_EQ(class_addmethod(c, QOR_METHOD(m_long), "a", QOR_A_LONG, 0), QOR_ERR_DUPLICATE);
    // Eight type codes and the closing 0 are kept whole.
    EXPECT_EQ(class_addmethod(c, QOR_METHOD(m_long), "eight", 1, 1, 1, 1, 1, 1, 1, 1, 0), QOR_ERR_NONE);
    long n = 0;
    qor_messentry **list = class_messlist(c, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(list[0]->m_sym, gensym("b"));
    EXPECT_EQ(list[1]->m_sym, gensym("a"));
    // m_type holds the codes as bytes ended by 0, so eight codes of value 1 compare equal to a
    // string of eight such bytes.
    EXPECT_EQ(std::string(list[2]->m_type), std::string(8, '\1'));
    // The "methods" table maps a message name to a method object, and that object leads back to
    // the same entry class_mess finds.
    auto *methods = static_cast<qor_hashtab *>(class_extra_lookup(c, gensym("methods")));
    void *mo = nullptr;
    ASSERT_EQ(hashtab_lookup(methods, gensym("a"), &mo), QOR_ERR_NONE);
    EXPECT_EQ(object_method(mo, gensym("getmesslist")), class_mess(c, gensym("a")));
    EXPECT_EQ(class_free(c), QOR_ERR_NONE);
}

} // namespace
