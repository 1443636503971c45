#pragma once
// Error value with a chain of context texts, outermost first.
// `{}` formats the outermost text only, `{:#}` the whole chain joined by ": ".
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zintu {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Wraps this error in an outer context text.
    Error context(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }
    Error context(std::string outer) const& {
        Error copy = *this;
        return std::move(copy).context(std::move(outer));
    }

    const std::vector<std::string>& chain() const { return chain_; }
    // The outermost text.
    const std::string& text() const;
    // Every text, outermost first, joined by ": ".
    std::string full() const;
    // The innermost text: the cause itself (the system's reason, for a failed write).
    const std::string& reason() const;

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

// The error of a failed result, moved out, to return from a function whose success type
// differs: `if (!r) return propagate(r);`.
template <class T>
std::unexpected<Error> propagate(Result<T>& failed) {
    return std::unexpected<Error>(std::move(failed.error()));
}

// The same, wrapped in an outer context text.
template <class T>
std::unexpected<Error> propagate(Result<T>& failed, std::string outer) {
    return std::unexpected<Error>(std::move(failed.error()).context(std::move(outer)));
}

// Adds an outer context to a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> r, std::string outer) {
    if (!r) return propagate(r, std::move(outer));
    return r;
}

}  // namespace zintu

template <>
struct fmt::formatter<zintu::Error> {
    bool alternate = false;
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '#') {
            alternate = true;
            ++it;
        }
        return it;
    }
    template <class Ctx>
    auto format(const zintu::Error& e, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}", alternate ? e.full() : e.text());
    }
};
