#include "LendableFd.h"

namespace brisko::ports {

void LendableFd::Lend() {
  if (!lent_.valid()) lent_ = UniqueFd(watched_.release());
}

void LendableFd::TakeBack() {
  // Released only once assigned: an assign that throws leaves it owned.
  if (!lent_.valid()) return;
  watched_.assign(lent_.get());
  lent_.release();
}

}  // namespace brisko::ports
