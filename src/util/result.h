#pragma once
// Failures are values: an operation that can fail returns Result<T>, holding either its
// value or an error (by default an error text). (std::expected would do, but our compilers
// lack it.) OLTO_TRY passes a failure on to the caller, so that the steps of an operation
// read like its happy path.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace olto {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error: its text for an Error, the error itself for any other kind.
  decltype(auto) error() const {
    if constexpr (std::is_same_v<E, Error>) {
      return (std::get<1>(state_).message);
    } else {
      return (std::get<1>(state_));
    }
  }
  E&& take_error() && { return std::get<1>(std::move(state_)); }

  // The value, or the error as one text (the error's to_string).
  Result<T> to_result() && {
    if (ok()) return std::move(*this).value();
    return make_error(to_string(std::get<1>(state_)));
  }

 private:
  std::variant<T, E> state_;
};

// Result of an operation with no value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace olto

// The value of a Result; on failure, returns its error from the enclosing function (which
// returns a Result with the same kind of error). A GCC/Clang statement expression.
#define OLTO_TRY(expression)                                             \
  ({                                                                     \
    auto olto_try_result = (expression);                                 \
    if (!olto_try_result) return std::move(olto_try_result).take_error(); \
    std::move(olto_try_result).value();                                  \
  })
