/*
 * Turns an error code into the words of its message by walking a fixed table, so a new error needs
 * one row here.
 */
#include "demo/basic_errors.h"

#include <array>

namespace {

struct ErrorRow {
    BasicError error;
    std::string_view words;
};

// The array takes its size from the rows, and their order is free because ErrorWords compares
// codes instead of indexing by them.
constexpr std::array kErrors{
    ErrorRow{BasicError::Syntax, "SYNTAX"},
    ErrorRow{BasicError::ReturnWithoutGosub, "RETURN WITHOUT GOSUB"},
    ErrorRow{BasicError::NextWithoutFor, "NEXT WITHOUT FOR"},
    ErrorRow{BasicError::UndefinedLine, "UNDEF'D STATEMENT"},
    ErrorRow{BasicError::OutOfMemory, "OUT OF MEMORY"},
    ErrorRow{BasicError::DivisionByZero, "DIVISION BY ZERO"},
    ErrorRow{BasicError::Overflow, "OVERFLOW"},
    ErrorRow{BasicError::TypeMismatch, "TYPE MISMATCH"},
    ErrorRow{BasicError::IllegalQuantity, "ILLEGAL QUANTITY"},
    ErrorRow{BasicError::StringTooLong, "STRING TOO LONG"},
    ErrorRow{BasicError::FormulaTooComplex, "FORMULA TOO COMPLEX"},
    ErrorRow{BasicError::IllegalDirect, "ILLEGAL DIRECT"},
    ErrorRow{BasicError::FileNotFound, "FILE NOT FOUND"},
    ErrorRow{BasicError::LineTooLong, "LINE TOO LONG"},
    ErrorRow{BasicError::NoSizeAnswer, "NO SIZE ANSWER"},
    ErrorRow{BasicError::BadFileName, "BAD FILE NAME"},
    ErrorRow{BasicError::BadProgram, "BAD PROGRAM"},
    ErrorRow{BasicError::TransferCancelled, "TRANSFER CANCELLED"},
    ErrorRow{BasicError::TransferFailed, "TRANSFER FAILED"},
};

} // namespace

std::string_view ErrorWords(BasicError error)
{
    for (const ErrorRow& row : kErrors)
        if (row.error == error)
            return row.words;
    // Reached when a code has no row, so an enumerator added without one shows as "?UNKNOWN
    // ERROR".
    return "UNKNOWN";
}
