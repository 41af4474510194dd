// The one exception base of the system: every error class knows its own class name, so a log line can
// say "Exception class EMailHeaderError: ..." whichever module raised it.
#pragma once

#include <exception>
#include <string>

#define KS_EXPORT __attribute__((visibility("default")))

class KS_EXPORT Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  ~Exception() override;
  const char* what() const noexcept override;
  const std::string& GetMessage() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  virtual const char* ClassName() const noexcept;

 private:
  std::string FMessage;
};

// Declares an exception class derived from Base whose ClassName is its own name.
#define KS_DECLARE_EXCEPTION(Name, Base)                              \
  class KS_EXPORT Name : public Base {                                \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// Run-time errors of the platform layer, named as the log texts show them.
KS_DECLARE_EXCEPTION(EListError, Exception);
KS_DECLARE_EXCEPTION(EConvertError, Exception);
KS_DECLARE_EXCEPTION(EInOutError, Exception);
KS_DECLARE_EXCEPTION(EFCreateError, Exception);
KS_DECLARE_EXCEPTION(EFOpenError, Exception);
// A system call failed where the caller expects it to work (mapping a block, say).
KS_DECLARE_EXCEPTION(EOSError, Exception);

// Class name and message of any exception: our own by ClassName, standard ones by their demangled type.
KS_EXPORT std::string ExceptionClassName(const std::exception& e);
// The same for the exception being handled now (inside a catch block); "Exception" names an unknown type.
KS_EXPORT void CurrentExceptionInfo(std::string& className, std::string& message);
