#include "LendableFd.h"

namespace brisko::ports {

void LendableFd::Lend() {
  if (!lent_.valid()) lent_ = UniqueFd(watched_.release());
}

void LendableFd::TakeBack() {
  if (lent_.valid()) watched_.assign(lent_.release());
}

}  // namespace brisko::ports
