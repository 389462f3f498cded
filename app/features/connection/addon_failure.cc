#include "app/features/connection/addon_failure.h"

#include "platform/core/cancel_scope.h"
#include "platform/http/http_client.h"

namespace korvel {

std::string addonFailureReason(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AddonFailure& e) {
    return e.reason();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Something went wrong";
  }
}

AddonsFailed::AddonsFailed(std::vector<AddonFailure> failures)
    : std::runtime_error(describeAddonFailures(failures)), _failures(std::move(failures)) {}

std::string describeAddonFailures(const std::vector<AddonFailure>& failures) {
  if (failures.empty()) return "";
  if (failures.size() == 1) return failures[0].addonName() + " did not answer: " + failures[0].reason();
  std::string names, reasons;
  for (const auto& f : failures) {
    names += (names.empty() ? "" : ", ") + f.addonName();
    reasons += (reasons.empty() ? "" : "; ") + f.addonName() + ": " + f.reason();
  }
  return names + " did not answer. " + reasons;
}

}  // namespace korvel
