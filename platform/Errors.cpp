#include "platform/Errors.h"
// Anchors the class's type information in the platform library.
