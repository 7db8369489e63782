// d3d8_device_glentries.cpp -- the OpenGL entry points past version 1.1 that the device layer calls, for systems whose
// OpenGL library exports version 1.1 alone (Windows' opengl32.dll, which hands the rest out from the driver): each
// looks the driver's function up on its first call, made while the device's context is current, and calls it.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/sys_gl.h"

// The entry point `name` of the given type, parameters and arguments, forwarded to the driver's function.
#define ENTRY(type, name, proc, parameters, arguments)                                    \
    type APIENTRY name parameters                                                         \
    {                                                                                     \
        static const auto driver = reinterpret_cast<proc>(sys_getProcAddress(#name));     \
        return driver arguments;                                                          \
    }

ENTRY(void, glBindBuffer, PFNGLBINDBUFFERPROC, (GLenum target, GLuint buffer), (target, buffer))
ENTRY(void, glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC, (GLenum target, GLuint framebuffer), (target, framebuffer))
ENTRY(void, glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC, (GLenum target, GLuint renderbuffer), (target, renderbuffer))
ENTRY(void, glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC,
      (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
       GLenum filter),
      (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter))
ENTRY(void, glBufferData, PFNGLBUFFERDATAPROC, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),
      (target, size, data, usage))
ENTRY(GLenum, glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC, (GLenum target), (target))
ENTRY(void, glDeleteBuffers, PFNGLDELETEBUFFERSPROC, (GLsizei n, const GLuint* buffers), (n, buffers))
ENTRY(void, glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC, (GLsizei n, const GLuint* framebuffers), (n, framebuffers))
ENTRY(void, glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers))
ENTRY(void, glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC,
      (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),
      (target, attachment, renderbuffertarget, renderbuffer))
ENTRY(void, glGenBuffers, PFNGLGENBUFFERSPROC, (GLsizei n, GLuint* buffers), (n, buffers))
ENTRY(void, glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC, (GLsizei n, GLuint* framebuffers), (n, framebuffers))
ENTRY(void, glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC, (GLsizei n, GLuint* renderbuffers), (n, renderbuffers))
ENTRY(void*, glMapBufferRange, PFNGLMAPBUFFERRANGEPROC, (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access),
      (target, offset, length, access))
ENTRY(void, glProvokingVertex, PFNGLPROVOKINGVERTEXPROC, (GLenum mode), (mode))
ENTRY(void, glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),
      (target, internalformat, width, height))
ENTRY(GLboolean, glUnmapBuffer, PFNGLUNMAPBUFFERPROC, (GLenum target), (target))
