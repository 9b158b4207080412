// Wraps a library object in a registered stand-in host object and records
// the names of the attributes touched on it, as an inspector would see them.
#pragma once

#include "vexil/vexil.h"

#include <string>
#include <vector>

namespace test {

class touch_watch {
public:
    // The wrapper is made by class name, so it has that class's attributes.
    touch_watch(void *o, const char *wrapper_class) : o_(o)
    {
        static qor_class *c = make_client_class();
        wrapper_ = vxl_object_new(gensym(wrapper_class));
        name_ = vxl_symbol_unique();
        vxl_object_register(wrapper_, name_);
        client_ = static_cast<client *>(object_alloc(c));
        client_->seen = &seen;
        vxl_object_attach(name_, client_);
        object_obex_store(o_, gensym("qorwrapper"), wrapper_);
    }
    ~touch_watch()
    {
        object_obex_store(o_, gensym("qorwrapper"), nullptr);
        vxl_object_detach(name_, client_);
        object_free(client_);
        vxl_object_unregister(wrapper_);
        vxl_object_free(wrapper_);
    }
    touch_watch(const touch_watch &) = delete;
    touch_watch &operator=(const touch_watch &) = delete;

    std::vector<std::string> seen;

private:
    struct client {
        qor_object ob;
        std::vector<std::string> *seen;
    };
    static void *notify(client *x, qor_symbol *, qor_symbol *msg, void *, void *data)
    {
        if (std::string(msg->s_name) == "attr_modified" && data) {
            auto *name = static_cast<qor_symbol *>(vxl_object_method(data, _vxl_sym_getname));
            x->seen->push_back(name ? name->s_name : "?");
        }
        return nullptr;
    }
    static qor_class *make_client_class()
    {
        qor_class *c = class_new("touch_watch_client", nullptr, nullptr, sizeof(client), nullptr, 0);
        class_addmethod(c, QOR_METHOD(notify), "notify", QOR_A_CANT, 0);
        return c;
    }
    void *o_;
    void *wrapper_ = nullptr;
    qor_symbol *name_ = nullptr;
    client *client_ = nullptr;
};

} // namespace test
