// A library object that attaches to a registered name and keeps the
// notifications it receives, in order.
#pragma once

#include "vexil/vexil.h"

#include <string>
#include <vector>

namespace test {

// Lets a test read what a registered name tells its clients. The class is built once, on first
// use, and its notify method appends the message name to a vector that the object only points at.
// A notices object owns both that vector and the client, attaches the client when constructed, and
// detaches and frees it when destroyed.
struct notice_client {
    qor_object ob;
    std::vector<std::string> *heard;

    static qor_class *cls()
    {
        static qor_class *c = [] {
            initialize();
            qor_class *k = vxl_class_new("test_gl_notice_client", QOR_METHOD(+[]() -> void * { return nullptr; }),
                                         nullptr, sizeof(notice_client), 0);
            vxl_class_addmethod(k,
                                QOR_METHOD(+[](notice_client *x, qor_symbol *, qor_symbol *msg, void *, void *) {
                                    x->heard->push_back(msg->s_name);
                                    return static_cast<void *>(nullptr);
                                }),
                                "notify", QOR_A_CANT, 0);
            vxl_class_register(k);
            return k;
        }();
        return c;
    }
};

// Attached to name while it lives.
class notices {
public:
    explicit notices(qor_symbol *name) : name_(name)
    {
        client_ = static_cast<notice_client *>(vxl_object_alloc(notice_client::cls()));
        client_->heard = &heard;
        vxl_object_attach(name_, client_);
    }
    // Detaches first, so that the name holds no pointer to the client once it is freed. The vector
    // is a member and outlives this body, so a message that arrives during the detach still has a
    // place to go.
    ~notices()
    {
        vxl_object_detach(name_, client_);
        vxl_object_free(client_);
    }
    notices(const notices &) = delete;
    notices &operator=(const notices &) = delete;
    std::vector<std::string> heard;

private:
    qor_symbol *name_;
    notice_client *client_;
};

} // namespace test
