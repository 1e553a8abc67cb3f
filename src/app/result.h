#pragma once
// The one way an operation that can fail says how it ended: Result<T> holds
// either the value or an Error, and an Error always carries a message a user
// can read ("out.flv: No space left on device"). Result<void> is for
// operations that give nothing back.
//
// Header-only and free of any library but the standard one, so every module
// (the server too) can use it.
//
//   Result<Package> readPackage(const path& file) {
//       if (!open) return Error::fromErrno(errno, file.string());
//       ...
//       return package;
//   }
//   auto package = readPackage(file);
//   if (!package) return package.error();      // pass the reason on
//   use(*package);
#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

class Error {
public:
    // A failure; `message` says what went wrong and must not be empty.
    // `code` is a number for the program to act on (an errno value, an upload
    // error code, an HTTP status): 0 when there is none.
    explicit Error(std::string message, int code = 0) : m_message(std::move(message)), m_code(code) {
        assert(!m_message.empty());
        if (m_message.empty()) m_message = "failed for an unknown reason";
    }

    // The system's reason for `errnum`, after `what` (a file name, an action):
    // "what: No space left on device". The code is `errnum`.
    static Error fromErrno(int errnum, std::string_view what) {
        std::string text = std::error_code(errnum, std::generic_category()).message();
        if (!what.empty()) text = std::string(what) + ": " + text;
        return Error(std::move(text), errnum);
    }

    // The work ended because a stop was asked, not because it failed.
    static Error stopped() {
        Error error("stopped");
        error.m_stopped = true;
        return error;
    }

    const std::string& message() const { return m_message; }
    int code() const { return m_code; }
    bool isStop() const { return m_stopped; }

    // The same failure, its message led by `what`: "what: message".
    Error within(std::string_view what) const {
        Error error = *this;
        if (!what.empty()) error.m_message = std::string(what) + ": " + m_message;
        return error;
    }

private:
    std::string m_message;
    int m_code = 0;
    bool m_stopped = false;
};

template <typename T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::decay_t<T>, Error>, "a Result of an Error says nothing");

public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    T& value() & {
        assert(ok());
        return std::get<0>(m_state);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(m_state);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    T valueOr(T fallback) const& { return ok() ? std::get<0>(m_state) : std::move(fallback); }

    // The failure; only when !ok().
    const Error& error() const {
        assert(!ok());
        return std::get<1>(m_state);
    }

private:
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;  // success
    Result(Error error) : m_error(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }

    const Error& error() const {
        assert(!ok());
        return *m_error;
    }

private:
    std::optional<Error> m_error;
};

// The success of an operation that gives nothing back: `return succeeded();`.
inline Result<void> succeeded() { return {}; }

}  // namespace core
