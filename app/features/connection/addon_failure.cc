/*
 * Puts failed add-on requests into sentences a person can read. An answer error words itself from
 * its status and "err" when it is built. The reason is then chosen by exception type, and the
 * summary joins the reasons under the add-ons' names.
 */
#include "app/features/connection/addon_failure.h"

#include "platform/backend/failure_message.h"
#include "platform/http/url_redaction.h"

namespace korvel {

namespace {
// Status 503 with "busy" gives "The add-on had a problem (503): busy."; status 200 with "busy"
// gives "The add-on answered with an error: busy."
std::string answerWords(int status, const std::string& err) {
  std::string said = err.empty() ? "" : ": " + err;
  if (status >= 500) return "The add-on had a problem (" + std::to_string(status) + ")" + said + ".";
  if (status >= 400) return "The add-on refused the request (" + std::to_string(status) + ")" + said + ".";
  return "The add-on answered with an error" + said + ".";
}
}  // namespace

// The base class is initialised before the members, so `err` is read for the text before it is
// moved.
AddonAnswerError::AddonAnswerError(int status, std::string err)
    : std::runtime_error(answerWords(status, err)), _status(status), _err(std::move(err)) {}

std::string addonFailureReason(std::exception_ptr error, const std::string& addonUrl) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const AddonFailure& e) {
    // This reason is already worded, so it is passed on as it stands.
    return e.reason();
  } catch (const AddonAnswerError& e) {
    return redactText(e.what(), addonUrl);
  } catch (...) {
  }
  return redactText(failureMessage(error, hostOfUrl(addonUrl)), addonUrl);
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
