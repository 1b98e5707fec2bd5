// What can go wrong in the demo BASIC, and the words its message gives:
// "?" + words + " ERROR", and " IN " + the line number inside a program.
#pragma once

#include <cstdint>
#include <string_view>

enum class BasicError : uint8_t {
    Syntax,
    ReturnWithoutGosub,
    NextWithoutFor,
    UndefinedLine,
    OutOfMemory,
    DivisionByZero,
    Overflow,
    TypeMismatch,
    IllegalQuantity,
    StringTooLong,
    FormulaTooComplex,
    IllegalDirect,
    FileNotFound,
    LineTooLong,
    NoSizeAnswer,
    BadFileName,
    BadProgram,
    TransferCancelled,
    TransferFailed,
};

std::string_view ErrorWords(BasicError error);

// Thrown from anywhere inside a statement; the runtime catches it at the
// statement's edge, prints the message and returns to READY.
struct BasicFault {
    BasicError error;
};
