// The data engine's string table: operation names, library-load errors and
// the engine's own messages. Programs that carry the engine merge it into
// their table (EnsureDataStrings adds what the program has not defined).
#pragma once

#include <cstddef>

#include "platform/resources.h"

enum : unsigned {
  IDS_CLOSEFILE = 2048,
  IDS_CLOSEMEMOFILE = 2049,
  IDS_CREATEFILE = 2050,
  IDS_CREATEMEMOFILE = 2051,
  IDS_DELETEFILE = 2052,
  IDS_NOT_ENOUGH_MEMORY = 2081,
  IDS_OPENMEMOFILE = 2126,
  IDS_UNIQUE_EXISTS = 7016,
  IDS_INVALID_INDEX_HEADER = 7019,
  IDS_UNTRAPPED = 8197,
};

extern const StringResource kDataStrings[];
extern const std::size_t kDataStringCount;

void EnsureDataStrings();
