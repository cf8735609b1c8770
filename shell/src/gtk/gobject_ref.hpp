#pragma once
// One counted reference to a GObject (or to one of WebKit's counted boxed types), dropped when
// the holder goes.
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace murtavine::shell::gtk {

template <class T>
struct RefTraits {
  static void ref(T* p) { g_object_ref(p); }
  static void unref(T* p) { g_object_unref(p); }
};
template <>
struct RefTraits<GBytes> {
  static void ref(GBytes* p) { g_bytes_ref(p); }
  static void unref(GBytes* p) { g_bytes_unref(p); }
};
template <>
struct RefTraits<WebKitUserScript> {
  static void ref(WebKitUserScript* p) { webkit_user_script_ref(p); }
  static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};
template <>
struct RefTraits<WebKitScriptMessageReply> {
  static void ref(WebKitScriptMessageReply* p) { webkit_script_message_reply_ref(p); }
  static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};
template <>
struct RefTraits<WebKitApplicationInfo> {
  static void ref(WebKitApplicationInfo* p) { webkit_application_info_ref(p); }
  static void unref(WebKitApplicationInfo* p) { webkit_application_info_unref(p); }
};

template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over the reference the caller owns (what a _new() function returns).
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Takes a reference of its own.
  static Ref share(T* p) {
    if (p != nullptr) RefTraits<T>::ref(p);
    return adopt(p);
  }
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) RefTraits<T>::ref(p_);
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) RefTraits<T>::unref(p_);
  }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { *this = Ref(); }

 private:
  T* p_ = nullptr;
};

template <class T>
Ref<T> adopt(T* p) {
  return Ref<T>::adopt(p);
}

}  // namespace murtavine::shell::gtk
