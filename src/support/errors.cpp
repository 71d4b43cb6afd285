#include "support/errors.h"

void RaiseMessageError(const std::string& message) { throw EGeneral(message); }

std::string ErrorBoxText(const std::string& message) {
    if (message.empty()) return message;
    // Any byte of a multi-byte UTF-8 character is above '.', as the whole character is.
    const unsigned char last = static_cast<unsigned char>(message.back());
    std::string text = message;
    if (last > '.') text.push_back('.');
    return text;
}
