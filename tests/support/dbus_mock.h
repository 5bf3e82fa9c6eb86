#pragma once
// A python-dbusmock service on the test's private session bus: started as a child process,
// given methods over its control interface, and asked which calls it received.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace olto::test {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

class DbusMock {
 public:
  // `python3 -m dbusmock --template <name>`; waits until the template's bus name is owned.
  // Null (and a test failure) when it does not come up.
  static std::unique_ptr<DbusMock> from_template(const std::string& template_name,
                                                 const std::string& bus_name,
                                                 const std::string& object_path);
  // `python3 -m dbusmock <name> <path> <interface>`; waits until the name is owned.
  static std::unique_ptr<DbusMock> service(const std::string& bus_name,
                                           const std::string& object_path,
                                           const std::string& interface);
  // Ends the mock and waits until its bus name is free again.
  ~DbusMock();

  // Adds a method whose body is Python run by the mock (`args` holds the arguments, `ret`
  // the answer); see dbusmock's AddMethod.
  void add_method(const std::string& interface, const std::string& name,
                  const std::string& in_signature, const std::string& out_signature,
                  const std::string& code);
  // The argument tuples ("av" values) of the calls of `method` received so far.
  std::vector<VariantPtr> calls(const std::string& method);

 private:
  friend std::unique_ptr<DbusMock> launch_mock(std::vector<const char*> argv,
                                               const std::string& bus_name);
  DbusMock(GSubprocess* process, std::string bus_name, std::string object_path);
  GVariant* control(const char* method, GVariant* parameters);

  GSubprocess* process_;
  GDBusConnection* bus_;
  std::string bus_name_;
  std::string object_path_;
};

// The text argument at `index` of a received call (as DbusMock::calls gives it), or "?"
// when that argument is not text.
std::string call_text_argument(GVariant* call, gsize index);

// Whether `name` has an owner on the session bus.
bool bus_name_has_owner(GDBusConnection* bus, const std::string& name);

}  // namespace olto::test
