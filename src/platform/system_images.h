// The system's side of the image list (platform/image_list.cpp puts the
// stand-in for tests in front of it).
#pragma once

#include "platform/platform.h"

int SystemListImages(int first, PlatformImage* out, int most);
int SystemFindImage(const char* name, uintptr_t address, PlatformImage* out);
