// The system's side of the image list (platform/image_list.cpp puts the
// stand-in for tests in front of it).
#pragma once

#include "platform/platform.h"

int SystemImageAt(int index, PlatformImage* out);
int SystemFindImage(const char* name, uintptr_t address, PlatformImage* out);
