/*
 * Runs a small D-Bus service on a background thread and lets a test look at the calls it received.
 * The constructor blocks until that thread either holds the bus name and runs its main loop, or
 * has failed to set up. From then on the loop hands incoming calls to a static handler, which
 * stores a copy under a mutex before replying, and the test reads copies under the same mutex. The
 * destructor stops the loop and joins the thread, which releases the connection on its way out.
 */
#pragma once
// A stand-in file manager on a D-Bus bus: owns org.freedesktop.FileManager1
// records every ShowItems call and answers it with success or an error. It
// serves from a thread of its own, so the code under test may call it
// synchronously.
//
// Header-only so that any test program can include it.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrel::opener::testing {

class FakeFileManager {
 public:
  struct ShowItemsCall {
    std::vector<std::string> uris;
    std::string startup_id;
    // Lets a test compare a recorded call, or a whole list of them, with the expected one in a
    // single step.
    bool operator==(const ShowItemsCall&) const = default;
  };

  enum class Answer { success, error };

  FakeFileManager(std::string address, Answer answer = Answer::success)
      : address_(std::move(address)), answer_(answer) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    // Started in the body rather than the initialiser list, because `mutex_` and `calls_` are
    // declared after `thread_` and must exist before a call can arrive. The thread borrows `ready`
    // from this frame, so the constructor has to wait for the result before it returns.
    thread_ = std::thread([this, &ready] { serve(ready); });
    if (!started.get()) ADD_FAILURE() << "the stand-in file manager could not take its bus name";
  }

  ~FakeFileManager() {
    // The loop exists only if the name was taken; otherwise the thread is already finishing and
    // just needs the join.
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }

  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  std::vector<ShowItemsCall> calls() const {
    // A call is stored before it is answered, so a caller that has its reply will find the call
    // here.
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static constexpr const char* kInterfaceXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
      "<arg type='s' name='StartupId' direction='in'/></method>"
      "</interface></node>";

  void serve(std::promise<bool>& ready) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls for an object to the context that was the thread default when it was
    // registered. This must therefore come before the registration, or the handler would not run
    // on this thread's loop.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    guint registration = 0;
    bool owned = false;
    if (bus != nullptr && node != nullptr) {
      static const GDBusInterfaceVTable vtable{&FakeFileManager::on_call, nullptr, nullptr, {}};
      // Registered before the name is requested, so that whoever reaches the name also finds the
      // object.
      registration = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned = result == 1;  // primary owner
        g_variant_unref(reply);
      }
    }
    if (owned) {
      // Ready only once the loop runs, so that a quit cannot come before it.
      loop_ = g_main_loop_new(context, FALSE);
      // `g_main_loop_run` marks the loop as running itself, so an earlier quit would be lost and
      // the destructor's join would never return.
      GSource* idle = g_idle_source_new();
      g_source_set_callback(
          idle,
          [](gpointer promise) {
            static_cast<std::promise<bool>*>(promise)->set_value(true);
            // Runs once only; a second `set_value` on the same promise would throw.
            return G_SOURCE_REMOVE;
          },
          &ready, nullptr);
      g_source_attach(idle, context);
      g_source_unref(idle);
      g_main_loop_run(loop_);
    } else {
      ready.set_value(false);
    }

    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
    auto* self = static_cast<FakeFileManager*>(user_data);
    gchar** uris = nullptr;
    const gchar* startup_id = nullptr;
    // `^as` allocates a copy of the array, which is freed below, while `&s` only points into
    // `parameters` and must not be freed.
    g_variant_get(parameters, "(^as&s)", &uris, &startup_id);
    ShowItemsCall call{{}, startup_id};
    for (gchar** uri = uris; *uri != nullptr; ++uri) call.uris.emplace_back(*uri);
    g_strfreev(uris);
    {
      std::lock_guard lock(self->mutex_);
      if (std::string(method) == "ShowItems") self->calls_.push_back(std::move(call));
    }
    if (self->answer_ == Answer::error) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
    } else {
      // A null value sends an empty reply, which fits because ShowItems declares no out arguments.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::string address_;
  Answer answer_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ShowItemsCall> calls_;
};

}  // namespace kestrel::opener::testing
