// What the settings fuzz targets share: the fuzz input turned into the values of a memory
// store. Each record is a key chosen from the target's keys, a kind and up to 63 bytes; kind 0
// stores a type name from the target's table (so objects get made and load their data), kind 1
// the bytes as a string, any other kind the bytes as a number.
#pragma once

#include <qvtraits/traitmngr.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

template <size_t N>
void fill_fuzz_store(TRAITMNGRMEMPROFILE& store, const uint8_t* data, size_t size, const std::vector<std::string>& keys,
                     const char* const (&types)[N]) {
  size_t i = 0;
  while (i + 3 <= size) {
    const std::string& key = keys[data[i] % keys.size()];
    uint8_t kind = data[i + 1];
    size_t len = data[i + 2] % 64;
    i += 3;
    if (len > size - i) len = size - i;
    if (kind % 4 == 0 && len > 0) {
      const char* t = types[data[i] % N];
      store.SAVE(STRPP(key.c_str()), t, static_cast<unsigned>(std::strlen(t)), MT_STRING);
    } else if (kind % 4 == 1) {
      store.SAVE(STRPP(key.c_str()), reinterpret_cast<const char*>(data + i), static_cast<unsigned>(len), MT_STRING);
    } else {
      store.SAVE(STRPP(key.c_str()), reinterpret_cast<const char*>(data + i), static_cast<unsigned>(len), MT_LONG);
    }
    i += len;
  }
}
