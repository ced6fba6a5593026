// Any bytes as the registered-names file, plain and with a password.
#include <cstdint>
#include <fstream>

#include "console/reg_names.h"
#include "fuzz_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzModule* module = FuzzModule::Shared();
  // The first byte picks the password and the rest becomes the file, so an empty input has nothing
  // to give either.
  if (size == 0 || size > 20000) return 0;
  {
    std::ofstream file(std::string(FuzzModule::Home()) + "/tg/regname.dat", std::ios::binary);
    file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  char* password = Client().settings.values.reg_name_password;
  // An odd first byte gives a one-letter password and an even one gives none, so inputs that
  // differ only there reach both ways of reading the same file.
  password[0] = (data[0] & 1) ? 'k' : '\0';
  password[1] = '\0';
  console::LoadRegisteredNames(module->Host(), 1);
  return 0;
}
