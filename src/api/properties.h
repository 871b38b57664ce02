// The numbered properties.
#pragma once

#include "common/settings.h"

namespace qxhevc {

bool is_property_supported(int id);
bool is_property_available(int id);

// False, with nothing changed, for an id that is not applied, a null value or the wrong size in bytes.
bool set_property(EncoderSettings& settings, int id, const void* value, int size);

}  // namespace qxhevc
