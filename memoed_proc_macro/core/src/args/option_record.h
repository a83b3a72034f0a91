// What a macro's record header needs: the option kinds its options.def rows
// declare members of, where the options were written, and the reader's result.
#pragma once

#include "args/option_places.h"
#include "args/option_types.h"
#include "args/read_errors.h"
#include "tokens/token.h"
