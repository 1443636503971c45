/*
 * Reads back an Error's chain: the first text, the last text, or every text joined by ": ".
 */
#include "util/error.hpp"

namespace zintu {

const std::string& Error::text() const {
    // An empty chain, as in a default Error, returns this lasting empty string by reference.
    static const std::string empty;
    return chain_.empty() ? empty : chain_.front();
}

const std::string& Error::reason() const {
    static const std::string empty;
    return chain_.empty() ? empty : chain_.back();
}

std::string Error::full() const {
    std::string out;
    for (size_t i = 0; i < chain_.size(); ++i) {
        if (i) out += ": ";
        out += chain_[i];
    }
    return out;
}

}  // namespace zintu
