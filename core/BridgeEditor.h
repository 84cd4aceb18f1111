#pragma once
// The flows' seam to the bridge editor: the dialog in the manager, the
// command-line options in brisko.

#include "BridgeRec.h"

namespace brisko {

class BridgeEditor {
 public:
  virtual ~BridgeEditor() = default;

  // Lets the user edit `scratch` (slot 0) in place. On entry its EditFlag
  // asks for a new bridge (0), the record then holding a new bridge's
  // defaults (NewBridgeDefaults), or an edit of the record it holds (1); on
  // return it tells the outcome: 1 accepted, 0 cancelled. An editor may
  // leave the fields it does not show as they came.
  virtual void Edit(TBridgeRec& scratch) = 0;
};

}  // namespace brisko
