#include "service/TerminalActions.h"

namespace service {

TerminalActions DefaultTerminalActions()
{
    return {};
}

}  // namespace service
