#pragma once
// The font of the manager's forms: "MS Sans Serif", 11 pixels high.
//
// That family is not installed on Linux, and the fallback (DejaVu Sans) is so
// wide that captions run over the controls of the fixed layouts. The family
// name is kept and mapped to Liberation Sans, whose metrics fit.

#include <QFont>

namespace brisko {

// The regular form font. Its weight is set explicitly, so that a control
// given this font stays regular inside a bold parent (a group box). The
// first call registers the substitution; later calls (from any form) find it
// in place and add nothing.
QFont FormFont();

}  // namespace brisko
