/*
 * Maps failures to the text the user is shown, and builds the top-level error box text.
 */
#include "platform/errors.h"

#include <new>

void RaiseMessageError(const std::string& message) { throw EGeneral(message); }

std::string ErrorBoxText(const std::string& message) {
    // An empty message stays empty, with no dot.
    if (message.empty()) return message;
    // Any byte of a multi-byte UTF-8 character is above '.', as the whole character is.
    const unsigned char last = static_cast<unsigned char>(message.back());
    std::string text = message;
    // "Fine" ends in 'e', above '.', and becomes "Fine."; "Done." or "OK!" stay as they are.
    if (last > '.') text.push_back('.');
    return text;
}

std::string FailureText(const std::exception& failure) {
    // EGeneral is checked first, so derived errors such as EInOutError keep their own text.
    if (dynamic_cast<const EGeneral*>(&failure)) return failure.what();
    if (dynamic_cast<const std::bad_alloc*>(&failure) ||
        dynamic_cast<const std::length_error*>(&failure))
        return kTextOutOfMemory;
    if (dynamic_cast<const std::invalid_argument*>(&failure)) return kTextInvalidParameter;
    return failure.what();
}
