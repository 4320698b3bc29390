// Early return of the OMM codecs: a step that fails ends the calling
// function with that step's error.
#pragma once

#include <expected>
#include <utility>

#define OMM_TRY(expr)                                                                \
    do {                                                                             \
        if (auto ok_ = (expr); !ok_) return std::unexpected(std::move(ok_.error())); \
    } while (false)
