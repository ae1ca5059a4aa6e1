// Linked into the terminal module only, where the program carries the C++
// runtime and its unwinder inside itself. The module's clean-ups hand an
// exception on through _Unwind_Resume; this one passes it to the program's
// own unwinder (exported by terminal_loader.cc), so that the process has one
// unwinder and no libgcc_s to load.
// The exception is only handed on: its layout is the unwinder's business.
struct _Unwind_Exception;

extern "C" [[noreturn]] void textio_resume_unwinding(_Unwind_Exception* exception);

extern "C" [[gnu::visibility("hidden")]] void _Unwind_Resume(_Unwind_Exception* exception) {
  textio_resume_unwinding(exception);
}
