// The message edit/view library's own file: its parts come from the message content services
// and the message windows, taken in whole.
#include "msgcontent/msgcontent.h"
