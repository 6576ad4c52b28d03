/*
 * Turns a refused rule into its fixed message text; the detail stays in the refusal, so a wrong
 * schema and a wrong product read the same.
 */
#include "core/release_refusal.h"

namespace vexa {

const char* ReleaseRuleMessage(ReleaseRule rule) {
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // rule added without a message.
  switch (rule) {
    case ReleaseRule::Product:
      return release_message::NotForProduct;
    case ReleaseRule::Version:
      return release_message::BadVersion;
    case ReleaseRule::FileList:
      return release_message::BadFileList;
    case ReleaseRule::Directory:
      return release_message::BadDirectory;
    case ReleaseRule::Entry:
      return release_message::BadEntry;
    case ReleaseRule::DuplicateName:
      return release_message::DuplicateNames;
    case ReleaseRule::ConflictingPath:
      return release_message::ConflictingPaths;
    case ReleaseRule::RequiredFile:
      return release_message::MissingRequiredFiles;
    case ReleaseRule::Serial:
      return release_message::BadSerial;
  }
  return "";  // not reached: every rule has its case above
}

}  // namespace vexa
