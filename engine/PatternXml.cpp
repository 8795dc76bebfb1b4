#include "engine/Pattern.h"

namespace veltra
{
} // namespace veltra
