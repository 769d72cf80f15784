#pragma once

// GLSL sources of the built-in shader programs. Each is compiled behind the
// precision line and built-in uniform block of GLProgram; the lit 3D sources
// also expect the light-count macros of GLProgramCache::buildLightMacros.
namespace calyx::shaders {

extern const char* const positionTextureColorVert; // MVP; a_position, a_texCoord, a_color
extern const char* const positionTextureColorNoMVPVert; // the same through CC_PMatrix only
extern const char* const positionColorVert;
extern const char* const positionTextureVert;
extern const char* const positionUColorVert; // u_color, u_pointSize
extern const char* const positionLengthTextureColorVert; // a_texcoord
extern const char* const positionTexture3DVert;
extern const char* const skinPositionTexture3DVert;
extern const char* const positionNormalTexture3DVert;
extern const char* const skinPositionNormalTexture3DVert;

extern const char* const positionColorFrag;
extern const char* const positionTextureFrag;
extern const char* const positionTextureColorFrag;
extern const char* const positionTextureColorAlphaTestFrag; // CC_alpha_value
extern const char* const positionTextureUColorFrag;
extern const char* const positionTextureA8ColorFrag;
extern const char* const positionLengthTextureColorFrag;
extern const char* const positionLengthTextureColorAlphaTestFrag; // CC_alpha_value
extern const char* const labelDistanceFieldNormalFrag;
extern const char* const labelDistanceFieldGlowFrag;
extern const char* const labelNormalFrag;
extern const char* const labelOutlineFrag;
extern const char* const colorFrag3D;
extern const char* const colorTextureFrag3D;
extern const char* const colorNormalFrag3D;
extern const char* const colorNormalTextureFrag3D;

} // namespace calyx::shaders
