#pragma once
#include <stdexcept>
#include <string>

// The two errors the windows and files raise; whatever is not caught ends in
// the application's handler for unhandled errors, and the agent goes on.
struct NilObjectException : std::runtime_error {
    explicit NilObjectException(const std::string& what = "NilObjectException")
        : std::runtime_error(what) {}
};

struct BadCastException : std::runtime_error {
    explicit BadCastException(const std::string& what = "BadCastException")
        : std::runtime_error(what) {}
};
