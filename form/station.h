// The station: the window's controls and every program-wide piece of state, in one object.
// Operations are free functions taking it by reference; a test builds as many as it likes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "form/change_outcome.h"
#include "form/dispatcher.h"
#include "form/form.h"
#include "form/lang_state.h"
#include "form/param_state.h"
#include "form/service_state.h"
#include "kit/clock.h"
#include "kit/d2xx.h"
#include "links/link_state.h"
#include "rules/family_profile.h"

namespace enc {

// A dialog the operator has to read and close.
struct ErrorDialog {
  std::string title;
  std::string text;
};

// The clock, the kit and the links' state come from LinkContext, which the links work with.
struct Station : LinkContext {
  Station(Clock& clock, D2xx& driver);

  Dispatcher dispatcher;
  TForm1 form;

  EncoderState enc;
  MonitorState monitor;
  MonitorMemory remembered;
  ServiceState service;
  LangState lang;

  bool ServiceMode = false;
  bool LightTheme = false;

  // Operator-facing errors that are not pictures or log lines: the conversion error of a number
  // field, naming the field by its caption in the window's language ("Resolution: 'abc' is not a
  // whole number"). The command-line tool prints `errors`; the window shows onError's dialog,
  // titled in the window's language.
  std::vector<std::string> errors;
  std::function<void(const ErrorDialog&)> onError;
  // shown: the dialog's text; empty shows message itself.
  void ReportError(const std::string& message, const std::string& shown = {});

  // Adds a line to the link and service log Memo3 and scrolls it to its end.
  void Log(const std::string& line);

  // The latest failure shown in an icon, for the window's status line; cleared when that icon
  // shows OK again.
  std::string FailedIcon;
  Reason FailedReason;

  // The parameter change running now, and the outcome of the last one that ended.
  ChangeRecord change;
  ChangeOutcome LastChange;
};

// The row of the connected family (the KindNone row while none is connected).
inline const FamilyProfile& Family(const Station& st) { return ProfileOf(st.enc.Kind); }

// Shows one of the store's pictures in an image (copying the bitmap); leaves visibility alone.
void SetOkPicture(Station& st, Image& target);
void SetFailPicture(Station& st, Image& target);
void SetWarningPicture(Station& st, Image& target);
void SetArrowPicture(Station& st, Image& target);
// Hides the confirmation icons of the parameter page.
void HideConfirmationIcons(Station& st);

// Shows the failure picture in an icon with the reason the operator gets for it (tool tip, status
// line, the command-line tool's message). An empty reason takes the kit's latest, and failing
// that a general one: a failure is never shown without a reason.
void ShowFailure(Station& st, Image& icon, Reason why = {});
// Where an icon ended with the failure or warning picture, gives it its reason as ShowFailure
// does; an icon that shows anything else is left alone.
void ExplainOutcome(Station& st, Image& icon, Reason why = {});

// Reads a number field as the framework's conversion does. On failure the function returns false
// and the operator gets the conversion error: a dialog naming the field by its caption, in the
// window's language; `errors` gets the same text.
bool ReadIntField(Station& st, const Edit& field, int64_t& value);
bool ReadDecimalField(Station& st, const Edit& field, double& value);

// The caption the operator reads beside a number field ("Resolution"), without its colon; the
// field's name when it has none.
std::string FieldCaption(const Station& st, const Edit& field);

// The language test for texts that operations build themselves: the language code "it"/"IT" or
// "en"/"EN", exactly; any other code is Language::Other.
Language WindowLanguage(const Station& st);
inline bool InItalian(const Station& st) { return WindowLanguage(st) == Language::Italian; }
// The same as a number for the window's code: 1 Italian, 0 English, -1 other.
int LanguageChoice(const Station& st);

// The decimal separator of the window's language: a comma in Italian, a point otherwise.
char DecimalMark(const Station& st);
// A number text (or a text holding numbers, like a speed-list entry) in the window's notation.
std::string InWindowNotation(const Station& st, const std::string& text);

}  // namespace enc
