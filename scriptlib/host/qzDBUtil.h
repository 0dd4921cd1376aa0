// Close_Data: closes every dataset among the components a data module owns
// directly (those its components own in turn stay as they are).
#pragma once

#include "platform/classes/Component.h"

namespace qd4 {

void Close_Data(TComponent& ADM);

}  // namespace qd4
