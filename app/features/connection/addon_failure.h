#pragma once
// Failures of single add-ons, kept with the add-on's name so a screen can say who did not answer
// and why, while the add-ons that did answer are shown.
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {

// The reason of a failure of a request to the add-on at `addonUrl`, in plain words for a person
// to read (the backend's failure words for transport failures and unreadable answers, naming the
// add-on's host), with no key of the URL in it.
std::string addonFailureReason(std::exception_ptr error, const std::string& addonUrl = {});

// An add-on's answer that says it failed: a status of 400 or more, or an "err" (what the SDK sends
// when a handler fails).
class AddonAnswerError : public std::runtime_error {
 public:
  AddonAnswerError(int status, std::string err);
  int status() const { return _status; }
  const std::string& err() const { return _err; }

 private:
  int _status;
  std::string _err;
};

// One add-on's request failed.
class AddonFailure : public std::runtime_error {
 public:
  // The text is "{add-on}: {reason}" unless given.
  AddonFailure(std::string addonName, std::string reason, std::string text = {})
      : std::runtime_error(text.empty() ? addonName + ": " + reason : text),
        _addonName(std::move(addonName)),
        _reason(std::move(reason)) {}
  const std::string& addonName() const { return _addonName; }
  const std::string& reason() const { return _reason; }

 private:
  std::string _addonName;
  std::string _reason;
};

// Every add-on asked for something failed, and none had it.
class AddonsFailed : public std::runtime_error {
 public:
  explicit AddonsFailed(std::vector<AddonFailure> failures);
  const std::vector<AddonFailure>& failures() const { return _failures; }

 private:
  std::vector<AddonFailure> _failures;
};

// "A did not answer: reason" for one; "A, B did not answer. A: reason; B: reason" for more.
std::string describeAddonFailures(const std::vector<AddonFailure>& failures);

}  // namespace korvel
