// The VKT file's constants. The file itself is read and written by
// DFileVKT::ReadFile/WriteFile (declared in recording/DFileVKT.h, defined in
// VKTFile.cpp) over the shared reading and writing steps of
// recording/DataFileIO.h.
#pragma once

#include "recording/DataFileIO.h"

constexpr int VKTHeaderTextSize = 25;
extern const char VKTHeaderText[VKTHeaderTextSize + 1];
constexpr int VKTHeadSize = 225;
constexpr int VKTBlockImageSize = 240;
constexpr int VKTDataOffset = VKTHeaderTextSize + VKTHeadSize + VKTBlockImageSize;  // 490
