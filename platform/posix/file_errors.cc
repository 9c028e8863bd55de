/*
 * Turns the errno of a failed file operation into a run-time error number and throws it as a
 * RuntimeError. raise_file_error takes the number from file_error_number and the reason from
 * strerror, then leaves the throw to raise_file_failure, which also stores name and reason in the
 * detail. refuse_file throws by itself and sets its whole message as the notice.
 */
#include "platform/posix/file_errors.h"

#include <cerrno>
#include <cstring>

#include "platform/runtime_error.h"

namespace skyrelay {

int file_error_number(int error, bool missing_is_directory) {
  switch (error) {
    case ENOENT:
      return missing_is_directory ? error_number::path_not_found : error_number::file_not_found;
    case ENOTDIR:
      return error_number::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return error_number::permission_denied;
    case ENOSPC:
    case EDQUOT:
      return error_number::disk_full;
    case EISDIR:
      return error_number::path_access_error;
    case EMFILE:
    case ENFILE:
      return error_number::too_many_files;
    case ENAMETOOLONG:
      return error_number::bad_file_name;
    // Whatever has no case of its own, EIO and EBADF among them, counts as a device error.
    default:
      return error_number::device_io_error;
  }
}

void raise_file_failure(int number, const std::string& name, const std::string& reason) {
  RuntimeError failure(number, name + ": " + reason);
  failure.detail().name = name;
  failure.detail().reason = reason;
  throw failure;
}

void raise_file_error(int error, const std::string& name, bool missing_is_directory) {
  raise_file_failure(file_error_number(error, missing_is_directory), name, std::strerror(error));
}

void refuse_file(int number, const std::string& name, const std::string& why) {
  RuntimeError refused(number, name + ": " + why);
  refused.set_notice(name + ": " + why);
  throw refused;
}

}  // namespace skyrelay
