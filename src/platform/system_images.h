// The system's side of the lists the checks read: images, programs and
// windows (platform/image_list.cpp puts the stand-ins for tests in front).
#pragma once

#include "platform/platform.h"

int SystemListImages(int first, PlatformImage* out, int most);
int SystemFindImage(const char* name, uintptr_t address, PlatformImage* out);
PlatformRegionState SystemCheckImageRange(const PlatformImage& image, uintptr_t address, uint32_t length);
int SystemListPrograms(int first, char (*names)[64], int most);
int SystemListWindows(int first, char (*titles)[256], int most);
