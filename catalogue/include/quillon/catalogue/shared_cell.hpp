// A single-threaded cell that admits many readers or one writer at a time.
// A conflicting use is a broken invariant: it stops the program with a
// message on standard error. Share it by std::shared_ptr.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quillon {

template <class T>
class SharedCell {
 public:
  template <class... A>
  explicit SharedCell(const char* name, A&&... args) : name_(name), value_(std::forward<A>(args)...) {}
  SharedCell(const SharedCell&) = delete;
  SharedCell& operator=(const SharedCell&) = delete;

  class Ref {
   public:
    explicit Ref(const SharedCell* c) : c_(c) { ++c_->readers_; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { --c_->readers_; }
    const T& operator*() const { return c_->value_; }
    const T* operator->() const { return &c_->value_; }

   private:
    const SharedCell* c_;
  };

  class RefMut {
   public:
    explicit RefMut(SharedCell* c) : c_(c) { c_->writing_ = true; }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    ~RefMut() { c_->writing_ = false; }
    T& operator*() const { return c_->value_; }
    T* operator->() const { return &c_->value_; }

   private:
    SharedCell* c_;
  };

  Ref borrow() const {
    if (writing_) fail("already borrowed for writing");
    return Ref(this);
  }
  RefMut borrow_mut() {
    if (writing_ || readers_ > 0) fail("already borrowed");
    return RefMut(this);
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "quillon: %s: %s\n", name_, what);
    std::abort();
  }

  const char* name_;
  T value_;
  mutable unsigned readers_ = 0;
  bool writing_ = false;
};

}  // namespace quillon
