#include "KSException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

Exception::Exception(std::string message) : FMessage(std::move(message)) {}
Exception::~Exception() = default;

const char* Exception::what() const noexcept { return FMessage.c_str(); }
const char* Exception::ClassName() const noexcept { return "Exception"; }

namespace {

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

std::string ExceptionClassName(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
  return Demangle(typeid(e).name());
}

void CurrentExceptionInfo(std::string& className, std::string& message) {
  try {
    throw;
  } catch (const Exception& e) {
    className = e.ClassName();
    message = e.GetMessage();
  } catch (const std::exception& e) {
    className = ExceptionClassName(e);
    message = e.what();
  } catch (...) {
    std::type_info* type = abi::__cxa_current_exception_type();
    className = type ? Demangle(type->name()) : "Exception";
    message.clear();
  }
}
