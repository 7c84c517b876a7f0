// A linked GL shader program built from vertex and fragment sources. Build errors are logged with
// the program's name and the driver's message; a program that failed to build has id 0 and
// drawing with it is skipped by its users.
#pragma once

namespace bd {

class GlProgram {
  public:
    GlProgram() = default;
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // Compiles and links; false (with an error line) when either stage or the link fails.
    bool build(const char* name, const char* vertexSource, const char* fragmentSource);
    // Deletes the program (needs the context that built it to be current). The destructor does
    // not touch GL: call this before the context goes.
    void destroy();

    unsigned id() const { return id_; }
    bool valid() const { return id_ != 0; }
    // Location of a uniform, −1 when the program has none of that name (looked up at init).
    int uniform(const char* name) const;

  private:
    unsigned id_ = 0;
};

}  // namespace bd
