/* Every OpenGL ES 1.1 function of the renderer's operation table, in table
 * order, as one list for the script player: the C reference renderer fills
 * it with Mesa's functions, the layer player with the table's operations.
 *
 * GLES_CALL(result kind, result type, name, (parameter types), (arguments))
 * Result kinds: V nothing, E enum, B boolean, S string, P pointer.
 * Each argument names how its script token is read (see gles_script.c):
 *   E enum, I int, U uint, Z sizei, BF bitfield, BO boolean, UB ubyte,
 *   F float, X fixed, IP intptr, SP sizeiptr,
 *   P data pointer (a block, an offset or 0), PF PX PI PU typed data pointers,
 *   OB OF OI OU OP answers written by the call and printed after it,
 *   OV a block the call writes into (glReadPixels). */

#define GLES_CALLS(GLES_CALL) \
GLES_CALL(E, GLenum, glGetError, (void), ()) \
GLES_CALL(V, void, glEnable, (GLenum), (E(0))) \
GLES_CALL(B, GLboolean, glIsEnabled, (GLenum), (E(0))) \
GLES_CALL(V, void, glDisable, (GLenum), (E(0))) \
GLES_CALL(V, void, glClientActiveTexture, (GLenum), (E(0))) \
GLES_CALL(V, void, glEnableClientState, (GLenum), (E(0))) \
GLES_CALL(V, void, glDisableClientState, (GLenum), (E(0))) \
GLES_CALL(V, void, glGetBooleanv, (GLenum, GLboolean*), (E(0), OB(1))) \
GLES_CALL(V, void, glGetFloatv, (GLenum, GLfloat*), (E(0), OF(1))) \
GLES_CALL(V, void, glGetIntegerv, (GLenum, GLint*), (E(0), OI(1))) \
GLES_CALL(V, void, glGetTexEnviv, (GLenum, GLenum, GLint*), (E(0), E(1), OI(2))) \
GLES_CALL(V, void, glGetTexEnvfv, (GLenum, GLenum, GLfloat*), (E(0), E(1), OF(2))) \
GLES_CALL(V, void, glGetPointerv, (GLenum, void**), (E(0), OP(1))) \
GLES_CALL(V, void, glHint, (GLenum, GLenum), (E(0), E(1))) \
GLES_CALL(V, void, glFinish, (void), ()) \
GLES_CALL(V, void, glFlush, (void), ()) \
GLES_CALL(S, const GLubyte*, glGetString, (GLenum), (E(0))) \
GLES_CALL(V, void, glAlphaFunc, (GLenum, GLfloat), (E(0), F(1))) \
GLES_CALL(V, void, glAlphaFuncx, (GLenum, GLfixed), (E(0), X(1))) \
GLES_CALL(V, void, glBlendFunc, (GLenum, GLenum), (E(0), E(1))) \
GLES_CALL(V, void, glBlendEquationOES, (GLenum), (E(0))) \
GLES_CALL(V, void, glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean), (BO(0), BO(1), BO(2), BO(3))) \
GLES_CALL(V, void, glClipPlanef, (GLenum, const GLfloat*), (E(0), PF(1))) \
GLES_CALL(V, void, glClipPlanex, (GLenum, const GLfixed*), (E(0), PX(1))) \
GLES_CALL(V, void, glCullFace, (GLenum), (E(0))) \
GLES_CALL(V, void, glDepthFunc, (GLenum), (E(0))) \
GLES_CALL(V, void, glDepthMask, (GLboolean), (BO(0))) \
GLES_CALL(V, void, glDepthRangef, (GLfloat, GLfloat), (F(0), F(1))) \
GLES_CALL(V, void, glDepthRangex, (GLfixed, GLfixed), (X(0), X(1))) \
GLES_CALL(V, void, glFrontFace, (GLenum), (E(0))) \
GLES_CALL(V, void, glPolygonOffset, (GLfloat, GLfloat), (F(0), F(1))) \
GLES_CALL(V, void, glPolygonOffsetx, (GLfixed, GLfixed), (X(0), X(1))) \
GLES_CALL(V, void, glSampleCoverage, (GLfloat, GLboolean), (F(0), BO(1))) \
GLES_CALL(V, void, glSampleCoveragex, (GLclampx, GLboolean), (X(0), BO(1))) \
GLES_CALL(V, void, glShadeModel, (GLenum), (E(0))) \
GLES_CALL(V, void, glScissor, (GLint, GLint, GLsizei, GLsizei), (I(0), I(1), Z(2), Z(3))) \
GLES_CALL(V, void, glViewport, (GLint, GLint, GLsizei, GLsizei), (I(0), I(1), Z(2), Z(3))) \
GLES_CALL(V, void, glLineWidth, (GLfloat), (F(0))) \
GLES_CALL(V, void, glLineWidthx, (GLfixed), (X(0))) \
GLES_CALL(V, void, glStencilFunc, (GLenum, GLint, GLuint), (E(0), I(1), U(2))) \
GLES_CALL(V, void, glStencilOp, (GLenum, GLenum, GLenum), (E(0), E(1), E(2))) \
GLES_CALL(V, void, glStencilMask, (GLuint), (U(0))) \
GLES_CALL(V, void, glLogicOp, (GLenum), (E(0))) \
GLES_CALL(V, void, glPointSize, (GLfloat), (F(0))) \
GLES_CALL(V, void, glPointSizex, (GLfixed), (X(0))) \
GLES_CALL(V, void, glPointParameterf, (GLenum, GLfloat), (E(0), F(1))) \
GLES_CALL(V, void, glPointParameterx, (GLenum, GLfixed), (E(0), X(1))) \
GLES_CALL(V, void, glPointParameterfv, (GLenum, const GLfloat*), (E(0), PF(1))) \
GLES_CALL(V, void, glPointParameterxv, (GLenum, const GLfixed*), (E(0), PX(1))) \
GLES_CALL(V, void, glFogf, (GLenum, GLfloat), (E(0), F(1))) \
GLES_CALL(V, void, glFogx, (GLenum, GLfixed), (E(0), X(1))) \
GLES_CALL(V, void, glFogfv, (GLenum, const GLfloat*), (E(0), PF(1))) \
GLES_CALL(V, void, glFogxv, (GLenum, const GLfixed*), (E(0), PX(1))) \
GLES_CALL(V, void, glLightf, (GLenum, GLenum, GLfloat), (E(0), E(1), F(2))) \
GLES_CALL(V, void, glLightx, (GLenum, GLenum, GLfixed), (E(0), E(1), X(2))) \
GLES_CALL(V, void, glLightfv, (GLenum, GLenum, const GLfloat*), (E(0), E(1), PF(2))) \
GLES_CALL(V, void, glLightxv, (GLenum, GLenum, const GLfixed*), (E(0), E(1), PX(2))) \
GLES_CALL(V, void, glLightModelf, (GLenum, GLfloat), (E(0), F(1))) \
GLES_CALL(V, void, glLightModelx, (GLenum, GLfixed), (E(0), X(1))) \
GLES_CALL(V, void, glLightModelfv, (GLenum, const GLfloat*), (E(0), PF(1))) \
GLES_CALL(V, void, glLightModelxv, (GLenum, const GLfixed*), (E(0), PX(1))) \
GLES_CALL(V, void, glMaterialf, (GLenum, GLenum, GLfloat), (E(0), E(1), F(2))) \
GLES_CALL(V, void, glMaterialx, (GLenum, GLenum, GLfixed), (E(0), E(1), X(2))) \
GLES_CALL(V, void, glMaterialfv, (GLenum, GLenum, const GLfloat*), (E(0), E(1), PF(2))) \
GLES_CALL(V, void, glMaterialxv, (GLenum, GLenum, const GLfixed*), (E(0), E(1), PX(2))) \
GLES_CALL(B, GLboolean, glIsBuffer, (GLuint), (U(0))) \
GLES_CALL(V, void, glGenBuffers, (GLsizei, GLuint*), (Z(0), OU(1))) \
GLES_CALL(V, void, glDeleteBuffers, (GLsizei, const GLuint*), (Z(0), PU(1))) \
GLES_CALL(V, void, glBindBuffer, (GLenum, GLuint), (E(0), U(1))) \
GLES_CALL(V, void, glBufferData, (GLenum, GLsizeiptr, const void*, GLenum), (E(0), SP(1), P(2), E(3))) \
GLES_CALL(V, void, glBufferSubData, (GLenum, GLintptr, GLsizeiptr, const void*), (E(0), IP(1), SP(2), P(3))) \
GLES_CALL(V, void, glColor4f, (GLfloat, GLfloat, GLfloat, GLfloat), (F(0), F(1), F(2), F(3))) \
GLES_CALL(V, void, glColor4x, (GLfixed, GLfixed, GLfixed, GLfixed), (X(0), X(1), X(2), X(3))) \
GLES_CALL(V, void, glColor4ub, (GLubyte, GLubyte, GLubyte, GLubyte), (UB(0), UB(1), UB(2), UB(3))) \
GLES_CALL(V, void, glNormal3f, (GLfloat, GLfloat, GLfloat), (F(0), F(1), F(2))) \
GLES_CALL(V, void, glNormal3x, (GLfixed, GLfixed, GLfixed), (X(0), X(1), X(2))) \
GLES_CALL(V, void, glColorPointer, (GLint, GLenum, GLsizei, const void*), (I(0), E(1), Z(2), P(3))) \
GLES_CALL(V, void, glNormalPointer, (GLenum, GLsizei, const void*), (E(0), Z(1), P(2))) \
GLES_CALL(V, void, glTexCoordPointer, (GLint, GLenum, GLsizei, const void*), (I(0), E(1), Z(2), P(3))) \
GLES_CALL(V, void, glVertexPointer, (GLint, GLenum, GLsizei, const void*), (I(0), E(1), Z(2), P(3))) \
GLES_CALL(V, void, glDrawArrays, (GLenum, GLint, GLsizei), (E(0), I(1), Z(2))) \
GLES_CALL(V, void, glDrawElements, (GLenum, GLsizei, GLenum, const void*), (E(0), Z(1), E(2), P(3))) \
GLES_CALL(V, void, glClear, (GLbitfield), (BF(0))) \
GLES_CALL(V, void, glClearColor, (GLfloat, GLfloat, GLfloat, GLfloat), (F(0), F(1), F(2), F(3))) \
GLES_CALL(V, void, glClearColorx, (GLclampx, GLclampx, GLclampx, GLclampx), (X(0), X(1), X(2), X(3))) \
GLES_CALL(V, void, glClearDepthf, (GLfloat), (F(0))) \
GLES_CALL(V, void, glClearDepthx, (GLclampx), (X(0))) \
GLES_CALL(V, void, glClearStencil, (GLint), (I(0))) \
GLES_CALL(V, void, glPixelStorei, (GLenum, GLint), (E(0), I(1))) \
GLES_CALL(V, void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*), (I(0), I(1), Z(2), Z(3), E(4), E(5), OV(6))) \
GLES_CALL(V, void, glGenTextures, (GLsizei, GLuint*), (Z(0), OU(1))) \
GLES_CALL(V, void, glDeleteTextures, (GLsizei, const GLuint*), (Z(0), PU(1))) \
GLES_CALL(V, void, glActiveTexture, (GLenum), (E(0))) \
GLES_CALL(B, GLboolean, glIsTexture, (GLuint), (U(0))) \
GLES_CALL(V, void, glBindTexture, (GLenum, GLuint), (E(0), U(1))) \
GLES_CALL(V, void, glTexParameteri, (GLenum, GLenum, GLint), (E(0), E(1), I(2))) \
GLES_CALL(V, void, glTexParameterf, (GLenum, GLenum, GLfloat), (E(0), E(1), F(2))) \
GLES_CALL(V, void, glTexParameterx, (GLenum, GLenum, GLfixed), (E(0), E(1), X(2))) \
GLES_CALL(V, void, glTexParameteriv, (GLenum, GLenum, const GLint*), (E(0), E(1), PI(2))) \
GLES_CALL(V, void, glTexParameterfv, (GLenum, GLenum, const GLfloat*), (E(0), E(1), PF(2))) \
GLES_CALL(V, void, glTexParameterxv, (GLenum, GLenum, const GLfixed*), (E(0), E(1), PX(2))) \
GLES_CALL(V, void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*), (E(0), I(1), I(2), Z(3), Z(4), I(5), E(6), E(7), P(8))) \
GLES_CALL(V, void, glTexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*), (E(0), I(1), I(2), I(3), Z(4), Z(5), E(6), E(7), P(8))) \
GLES_CALL(V, void, glCompressedTexImage2D, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*), (E(0), I(1), E(2), Z(3), Z(4), I(5), Z(6), P(7))) \
GLES_CALL(V, void, glCopyTexImage2D, (GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint), (E(0), I(1), E(2), I(3), I(4), Z(5), Z(6), I(7))) \
GLES_CALL(V, void, glCopyTexSubImage2D, (GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei), (E(0), I(1), I(2), I(3), I(4), I(5), Z(6), Z(7))) \
GLES_CALL(V, void, glTexEnvf, (GLenum, GLenum, GLfloat), (E(0), E(1), F(2))) \
GLES_CALL(V, void, glTexEnvx, (GLenum, GLenum, GLfixed), (E(0), E(1), X(2))) \
GLES_CALL(V, void, glTexEnvi, (GLenum, GLenum, GLint), (E(0), E(1), I(2))) \
GLES_CALL(V, void, glTexEnvfv, (GLenum, GLenum, const GLfloat*), (E(0), E(1), PF(2))) \
GLES_CALL(V, void, glTexEnvxv, (GLenum, GLenum, const GLfixed*), (E(0), E(1), PX(2))) \
GLES_CALL(V, void, glTexEnviv, (GLenum, GLenum, const GLint*), (E(0), E(1), PI(2))) \
GLES_CALL(V, void, glMultiTexCoord4f, (GLenum, GLfloat, GLfloat, GLfloat, GLfloat), (E(0), F(1), F(2), F(3), F(4))) \
GLES_CALL(V, void, glMultiTexCoord4x, (GLenum, GLfixed, GLfixed, GLfixed, GLfixed), (E(0), X(1), X(2), X(3), X(4))) \
GLES_CALL(V, void, glMatrixMode, (GLenum), (E(0))) \
GLES_CALL(V, void, glLoadIdentity, (void), ()) \
GLES_CALL(V, void, glLoadMatrixf, (const GLfloat*), (PF(0))) \
GLES_CALL(V, void, glLoadMatrixx, (const GLfixed*), (PX(0))) \
GLES_CALL(V, void, glMultMatrixf, (const GLfloat*), (PF(0))) \
GLES_CALL(V, void, glMultMatrixx, (const GLfixed*), (PX(0))) \
GLES_CALL(V, void, glPushMatrix, (void), ()) \
GLES_CALL(V, void, glPopMatrix, (void), ()) \
GLES_CALL(V, void, glOrthof, (GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat), (F(0), F(1), F(2), F(3), F(4), F(5))) \
GLES_CALL(V, void, glOrthox, (GLfixed, GLfixed, GLfixed, GLfixed, GLfixed, GLfixed), (X(0), X(1), X(2), X(3), X(4), X(5))) \
GLES_CALL(V, void, glFrustumf, (GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat), (F(0), F(1), F(2), F(3), F(4), F(5))) \
GLES_CALL(V, void, glFrustumx, (GLfixed, GLfixed, GLfixed, GLfixed, GLfixed, GLfixed), (X(0), X(1), X(2), X(3), X(4), X(5))) \
GLES_CALL(V, void, glRotatef, (GLfloat, GLfloat, GLfloat, GLfloat), (F(0), F(1), F(2), F(3))) \
GLES_CALL(V, void, glRotatex, (GLfixed, GLfixed, GLfixed, GLfixed), (X(0), X(1), X(2), X(3))) \
GLES_CALL(V, void, glScalef, (GLfloat, GLfloat, GLfloat), (F(0), F(1), F(2))) \
GLES_CALL(V, void, glScalex, (GLfixed, GLfixed, GLfixed), (X(0), X(1), X(2))) \
GLES_CALL(V, void, glTranslatef, (GLfloat, GLfloat, GLfloat), (F(0), F(1), F(2))) \
GLES_CALL(V, void, glTranslatex, (GLfixed, GLfixed, GLfixed), (X(0), X(1), X(2))) \
GLES_CALL(V, void, glGenFramebuffersOES, (GLsizei, GLuint*), (Z(0), OU(1))) \
GLES_CALL(V, void, glGenRenderbuffersOES, (GLsizei, GLuint*), (Z(0), OU(1))) \
GLES_CALL(B, GLboolean, glIsFramebufferOES, (GLuint), (U(0))) \
GLES_CALL(B, GLboolean, glIsRenderbufferOES, (GLuint), (U(0))) \
GLES_CALL(V, void, glBindFramebufferOES, (GLenum, GLuint), (E(0), U(1))) \
GLES_CALL(V, void, glBindRenderbufferOES, (GLenum, GLuint), (E(0), U(1))) \
GLES_CALL(V, void, glRenderbufferStorageOES, (GLenum, GLenum, GLsizei, GLsizei), (E(0), E(1), Z(2), Z(3))) \
GLES_CALL(V, void, glFramebufferRenderbufferOES, (GLenum, GLenum, GLenum, GLuint), (E(0), E(1), E(2), U(3))) \
GLES_CALL(V, void, glFramebufferTexture2DOES, (GLenum, GLenum, GLenum, GLuint, GLint), (E(0), E(1), E(2), U(3), I(4))) \
GLES_CALL(V, void, glGetFramebufferAttachmentParameterivOES, (GLenum, GLenum, GLenum, GLint*), (E(0), E(1), E(2), OI(3))) \
GLES_CALL(V, void, glGetRenderbufferParameterivOES, (GLenum, GLenum, GLint*), (E(0), E(1), OI(2))) \
GLES_CALL(E, GLenum, glCheckFramebufferStatusOES, (GLenum), (E(0))) \
GLES_CALL(V, void, glDeleteFramebuffersOES, (GLsizei, const GLuint*), (Z(0), PU(1))) \
GLES_CALL(V, void, glDeleteRenderbuffersOES, (GLsizei, const GLuint*), (Z(0), PU(1))) \
GLES_CALL(V, void, glGenerateMipmapOES, (GLenum), (E(0))) \
GLES_CALL(V, void, glGetBufferParameteriv, (GLenum, GLenum, GLint*), (E(0), E(1), OI(2))) \
GLES_CALL(P, void*, glMapBufferOES, (GLenum, GLenum), (E(0), E(1))) \
GLES_CALL(B, GLboolean, glUnmapBufferOES, (GLenum), (E(0)))
