// Test builds only (toolchain.cmake): the out-of-line parts of the C++ run time that no
// library here provides for the MSVC ABI. libc++'s library is not built for this target
// and Wine has no C++ run time with libc++'s classes, so this stands in for both: the
// members of the standard exception classes, operator new and delete, _fltused, the virtual
// table of type_info that every thrown type's descriptor points to, atexit, and the
// stack-protector cookie of /GS.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace std {

exception::~exception() noexcept {}
const char* exception::what() const noexcept { return "std::exception"; }
bad_exception::~bad_exception() noexcept {}
const char* bad_exception::what() const noexcept { return "std::bad_exception"; }

bad_alloc::bad_alloc() noexcept {}
bad_alloc::~bad_alloc() noexcept {}
const char* bad_alloc::what() const noexcept { return "std::bad_alloc"; }
bad_array_new_length::bad_array_new_length() noexcept {}
bad_array_new_length::~bad_array_new_length() noexcept {}
const char* bad_array_new_length::what() const noexcept { return "bad_array_new_length"; }

// The message of logic_error and runtime_error, each object with a copy of its own.
__libcpp_refstring::__libcpp_refstring(const char* msg) : __imp_(_strdup(msg)) {}
__libcpp_refstring::__libcpp_refstring(const __libcpp_refstring& s) noexcept
    : __imp_(_strdup(s.__imp_))
{
}
__libcpp_refstring& __libcpp_refstring::operator=(const __libcpp_refstring& s) noexcept
{
    if (this != &s) {
        free(const_cast<char*>(__imp_));
        __imp_ = _strdup(s.__imp_);
    }
    return *this;
}
__libcpp_refstring::~__libcpp_refstring() { free(const_cast<char*>(__imp_)); }

logic_error::logic_error(const char* msg) : __imp_(msg) {}
logic_error::logic_error(const string& msg) : __imp_(msg.c_str()) {}
logic_error::logic_error(const logic_error& e) noexcept : exception(e), __imp_(e.__imp_) {}
logic_error& logic_error::operator=(const logic_error& e) noexcept
{
    __imp_ = e.__imp_;
    return *this;
}
logic_error::~logic_error() noexcept {}
const char* logic_error::what() const noexcept { return __imp_.c_str(); }

runtime_error::runtime_error(const char* msg) : __imp_(msg) {}
runtime_error::runtime_error(const string& msg) : __imp_(msg.c_str()) {}
runtime_error::runtime_error(const runtime_error& e) noexcept : exception(e), __imp_(e.__imp_) {}
runtime_error& runtime_error::operator=(const runtime_error& e) noexcept
{
    __imp_ = e.__imp_;
    return *this;
}
runtime_error::~runtime_error() noexcept {}
const char* runtime_error::what() const noexcept { return __imp_.c_str(); }

domain_error::~domain_error() noexcept {}
invalid_argument::~invalid_argument() noexcept {}
length_error::~length_error() noexcept {}
out_of_range::~out_of_range() noexcept {}
range_error::~range_error() noexcept {}
overflow_error::~overflow_error() noexcept {}
underflow_error::~underflow_error() noexcept {}

} // namespace std

void* operator new(size_t n)
{
    void* p = malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void* operator new(size_t n, std::align_val_t a)
{
    void* p = _aligned_malloc(n ? n : 1, static_cast<size_t>(a));
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p, std::align_val_t) noexcept { _aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { _aligned_free(p); }

// type_info's virtual table, as the compiler names it: a type descriptor is never
// destroyed, so its one entry, the deleting destructor, is never called.
static void type_info_deleting_dtor() { abort(); }
extern "C" const void* const korvel_type_info_vftable[1] __asm__("??_7type_info@@6B@");
extern "C" const void* const korvel_type_info_vftable[1] = {
    reinterpret_cast<const void*>(&type_info_deleting_dtor)};

extern "C" {
// The compiler registers the destructors of globals with atexit, which Microsoft's static
// start-up code provides and ucrtbase does not export, though Wine's <stdlib.h> declares
// it imported from there.
__declspec(dllimport) int __cdecl _crt_atexit(void(__cdecl* f)(void));
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-dllimport"
int __cdecl atexit(void(__cdecl* f)(void)) { return _crt_atexit(f); }
#pragma clang diagnostic pop

// Marks a program that uses floating point, for the Microsoft run time's start-up.
int _fltused = 0x9875;

// /GS: the value each protected frame copies in and checks on return.
uintptr_t __security_cookie = 0x2B992DDFA232;
void __cdecl __security_check_cookie(uintptr_t cookie)
{
    if (cookie != __security_cookie)
        abort();
}
}
