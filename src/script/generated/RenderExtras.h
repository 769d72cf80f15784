#pragma once

// Engine operations of the camera, shader program and texture cache tables
// that take C strings: scripts hand strings, which live for the call.

#include "engine/rendering/GLProgram.h"

#include <string>

namespace calyx::script {

inline GLint uniformLocationForName(GLProgram* program, const std::string& name)
{
    return program->getUniformLocationForName(name.c_str());
}

inline bool initProgramWithSources(GLProgram* program, const std::string& vertex, const std::string& fragment)
{
    return program->initWithByteArrays(vertex.c_str(), fragment.c_str());
}

inline GLProgram* programWithSources(const std::string& vertex, const std::string& fragment)
{
    return GLProgram::createWithByteArrays(vertex.c_str(), fragment.c_str());
}

} // namespace calyx::script
