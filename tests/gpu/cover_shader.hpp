#pragma once
// Test shader text shared by the tests that draw a plain colour over a whole target.
#include <string>
#include <string_view>

namespace zintu::testing {

// GLSL of a module whose vertex entry `vs` covers the whole target with one triangle and whose
// fragment entry `fs` writes `colour` (a GLSL vec4 expression).
inline std::string cover_shader(std::string_view vs, std::string_view fs, std::string_view colour) {
    std::string s = "\n#ifdef ZINTU_VERTEX\nvoid ";
    s += vs;
    s += "() {\n    int i = gl_VertexID;\n    gl_Position = vec4(i == 1 ? 3.0 : -1.0, i == 2 ? 3.0 : -1.0, 0.0, 1.0);\n}\n"
         "#endif\n#ifdef ZINTU_FRAGMENT\nlayout(location = 0) out vec4 out_color;\nvoid ";
    s += fs;
    s += "() { out_color = ";
    s += colour;
    s += "; }\n#endif\n";
    return s;
}

}  // namespace zintu::testing
