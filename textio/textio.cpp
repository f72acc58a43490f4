// Placeholder until the text layer lands.
#include "textio/textio.h"
