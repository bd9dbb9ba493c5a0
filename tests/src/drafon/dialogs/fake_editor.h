// fake_editor: an in-process script editor for the session tests.
//
// Each session's channel is a socketpair: the session under test gets one
// end through sed_set_connector, a FakeEditor serves the other in a thread.
// The fake records every request (method and params) and answers from a
// small model of the editor: routines found by name (a stub adds one), menu
// entries with their check marks, and scripted outputs for the dialog
// methods.  Tests send event notifications with notify().
#pragma once

#include "base/msg.h"
#include "platform/automation/link.h"
#include "src/drafon/dialogs/sed_client.h"
#include "src/drafon/dialogs/sed_session.h"
#include "tests/support/testhost.h"
#include "tests/platform/automation/fake_peer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct FakeCall {
    std::string method; // the request's method
    QJsonArray params;  // its arguments
};

class FakeEditor {
public:
    explicit FakeEditor(int fd, bool greet) : fd_(fd), greet_(greet) {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeEditor() {
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    // Sends the event code as the script editor's notifier does.
    void notify(int code) {
        std::lock_guard<std::mutex> g(write_mu_);
        send(link_encode_notification("event", QJsonArray{code}));
    }
    // Ends the channel from this side (the script editor died).
    void hang_up() { ::shutdown(fd_, SHUT_RDWR); }
    // Reports the text's modify flag as the script editor does.
    void notify_modified(bool modified) {
        std::lock_guard<std::mutex> g(write_mu_);
        send(link_encode_notification("modified", QJsonArray{modified ? 1 : 0}));
    }

    // The method names called so far (link.hello included), and clearing them.
    std::vector<std::string> methods() {
        std::lock_guard<std::mutex> g(mu_);
        std::vector<std::string> out;
        for (const FakeCall& c : calls_)
            out.push_back(c.method);
        return out;
    }
    std::vector<FakeCall> calls() {
        std::lock_guard<std::mutex> g(mu_);
        return calls_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mu_);
        calls_.clear();
    }
    // The params of the last call of method (empty when none).
    QJsonArray last(const std::string& method) {
        std::lock_guard<std::mutex> g(mu_);
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
            if (it->method == method)
                return it->params;
        return {};
    }

    // Model and scripted outputs (set before the calls that read them).
    void set(const std::string& method, const QJsonArray& result) {
        std::lock_guard<std::mutex> g(mu_);
        scripted_[method] = result;
    }
    void add_routine(const std::string& name) {
        std::lock_guard<std::mutex> g(mu_);
        routines_[name] = next_line_++;
    }
    bool has_routine(const std::string& name) {
        std::lock_guard<std::mutex> g(mu_);
        return routines_.count(name) != 0;
    }
    void remove_routine(const std::string& name) {
        std::lock_guard<std::mutex> g(mu_);
        routines_.erase(name);
    }
    // Menu id -> (name, checked).
    std::map<int, std::pair<std::string, int>> menu() {
        std::lock_guard<std::mutex> g(mu_);
        return menu_;
    }

private:
    void send(const QByteArray& b) {
        size_t off = 0;
        while (off < static_cast<size_t>(b.size())) {
            ssize_t n = ::send(fd_, b.constData() + off, b.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += static_cast<size_t>(n);
        }
    }
    bool next(LinkMessage* m) {
        for (;;) {
            int r = dec_.next(m);
            if (r == LinkDecoder::LINK_DEC_MESSAGE)
                return true;
            if (r == LinkDecoder::LINK_DEC_ERROR)
                return false;
            char buf[65536];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                return false;
            dec_.feed(buf, static_cast<size_t>(n));
        }
    }
    QJsonArray answer(const std::string& m, const QJsonArray& p) {
        std::lock_guard<std::mutex> g(mu_);
        calls_.push_back({m, p});
        auto s = scripted_.find(m);
        if (s != scripted_.end())
            return s->second;
        if (m == "link.hello")
            return {1};
        if (m == "AddEventMenuItem") {
            int id = next_menu_++;
            menu_[id] = {p[1].toString().toStdString(), 0};
            return {id};
        }
        if (m == "SearchRoutine") {
            auto r = routines_.find(p[0].toString().toStdString());
            return {r == routines_.end() ? -1 : r->second};
        }
        if (m == "AddStubRoutine") {
            std::string t = p[0].toString().toStdString();
            if (t.rfind("\nsub ", 0) == 0) {
                size_t end = t.find_first_of("(\n", 5);
                routines_[t.substr(5, end - 5)] = next_line_++;
            }
            return {};
        }
        if (m == "CheckMenuItems") {
            menu_[p[0].toInt()].second = p[1].toInt();
            return {};
        }
        if (m == "isMenuChecked")
            return {menu_[p[0].toInt()].second};
        if (m == "DeleteTagRtnText") {
            menu_.erase(p[0].toInt());
            return {};
        }
        if (m == "GetScvEdtrTxt")
            return {"the text"};
        if (m == "IsEditorDirty" || m == "GetComboItemId" || m == "GetSelectText" ||
            m == "ScvLibSaveAs")
            return {QJsonValue()};
        if (m == "GetCurSelMenu")
            return {QJsonValue(), QJsonValue()};
        if (m == "GetTagDefDlgInfo" || m == "RenameEvent")
            return {QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()};
        return {};
    }
    void run() {
        LinkMessage m;
        while (next(&m)) {
            if (m.kind != LINK_MSG_REQUEST)
                continue;
            std::string method = m.method.toStdString();
            if (method == "link.hello" && !greet_) {
                {
                    std::lock_guard<std::mutex> g(mu_);
                    calls_.push_back({method, m.params});
                }
                ::shutdown(fd_, SHUT_RDWR);
                return;
            }
            QJsonArray r = answer(method, m.params);
            std::lock_guard<std::mutex> g(write_mu_);
            send(link_encode_result(m.id, r));
        }
    }

    int fd_;
    bool greet_;
    LinkDecoder dec_;
    std::thread thread_;
    std::mutex mu_;       // the record and the model
    std::mutex write_mu_; // writes of replies and notifications
    std::vector<FakeCall> calls_;
    std::map<std::string, QJsonArray> scripted_;
    std::map<std::string, int> routines_;
    std::map<int, std::pair<std::string, int>> menu_;
    int next_menu_ = 100;
    int next_line_ = 10;
};

// Sets up the registry with fake editors, one per session opened.
class SedFixture : public ::testing::Test {
protected:
    void SetUp() override {
        link_test_app();
        msg_set_root(QV_SOURCE_DIR "/data");
        testhost_reset();
        sed_create_client();
        sed_set_connector([this](std::string* err) -> Link* {
            if (!start_server) {
                *err = "no server";
                return nullptr;
            }
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
                return nullptr;
            editors.push_back(std::make_unique<FakeEditor>(sv[1], greet));
            return link_open_fd(sv[0], err);
        });
        sed_set_trigger_check(&check_triggers);
    }
    void TearDown() override {
        SedRegistry* r = sed_registry();
        for (int i = 0; r && i < r->table().capacity(); i++)
            sed_close_session(r->table().base() + static_cast<SedHandle>(i));
        sed_destroy_client();
        sed_set_connector(nullptr);
        editors.clear();
    }
    // The texts of the graphics editor's own boxes (host_message_box_styled).
    static std::vector<std::string> host_boxes() {
        std::vector<std::string> out;
        for (const TestHostCall& c : testhost_calls_of("host_message_box_styled"))
            out.push_back(c.args.empty() ? "" : c.args[0]);
        return out;
    }
    // Trigger texts beginning "bad" are refused.
    static int check_triggers(char** texts, int count, int* index) {
        for (int i = 0; i < count; i++)
            if (strncmp(texts[i], "bad", 3) == 0) {
                *index = i;
                return 0;
            }
        return 1;
    }
    FakeEditor& last() { return *editors.back(); }
    // The text of a key in the sessions' catalogue.
    static std::string text(const char* key) {
        MsgNode* t = msg_load_tree(nullptr, "mimicraft");
        std::string s = msg_lookup_in(t, key);
        msg_free_tree(t);
        return s;
    }
    static AnimDialog* anim(SedHandle h) {
        return static_cast<AnimDialog*>(sed_registry()->table().get(h));
    }
    // Runs the event loop until the registry's queue is empty and cond holds.
    static bool spin_until(const std::function<bool()>& cond) {
        return link_test_spin([&] { return sed_registry()->queued() == 0 && cond(); });
    }
    std::vector<std::unique_ptr<FakeEditor>> editors;
    bool start_server = true; // the connector opens a channel
    bool greet = true;        // the fake answers link.hello
};

// A GUI event list node (the list is freed by scr_free_gui_events).
inline GuiEventInfo* gui_event(const char* suffix, const char* args, int group,
                               GuiEventInfo* next) {
    auto* g = static_cast<GuiEventInfo*>(calloc(1, sizeof(GuiEventInfo)));
    g->suffix = strdup(suffix);
    g->name = strdup(suffix);
    g->args = strdup(args);
    g->category = group;
    g->next = next;
    return g;
}

// A tag event node with n triggers named PREFIX0.. (freed by scr_free_tag_events).
inline TagEventInfo* tag_event(const char* name, int n, TagEventInfo* next,
                               const char* prefix = "T") {
    auto* t = static_cast<TagEventInfo*>(calloc(1, sizeof(TagEventInfo)));
    t->sub_name = strdup(name);
    t->triggers = static_cast<char**>(calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
    for (int i = 0; i < n; i++)
        t->triggers[i] = strdup((std::string(prefix) + name + std::to_string(i)).c_str());
    t->next = next;
    return t;
}
