; Small Script-Fu helpers shared by the host tests. Every result goes into a
; file of the test's profile folder, one (name value) form per line, so that
; the test reads it back however GIMP itself talks on its own streams.

(define result-port #f)

(define (results-open path)
  (set! result-port (open-output-file path)))

(define (results-close)
  (close-output-port result-port))

(define (result name value)
  (write (list name value) result-port)
  (newline result-port))

; A grey image from a PGM file, with its only layer.
(define (load-grey path)
  (let* ((img (car (gimp-file-load RUN-NONINTERACTIVE path path)))
         (drw (car (gimp-image-get-active-drawable img))))
    (list img drw)))

; Selects the rectangle (x1, y1)-(x2, y2), x2 and y2 exclusive.
(define (select-rect img x1 y1 x2 y2)
  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE x1 y1 (- x2 x1) (- y2 y1)))

; Writes the drawable as a binary PGM.
(define (save-grey img drw path)
  (file-pgm-save RUN-NONINTERACTIVE img drw path path 1))

; Calls the procedure; a calling error becomes the symbol error.
(define (ellipses mode img drw sobel bruit)
  (catch 'error (vemo-hough-ellipse mode img drw sobel bruit)))

; The bytes stored under a data key, (count #(bytes)), or the symbol none:
; the host refuses to read a key that holds nothing.
(define (stored key)
  (catch 'none (gimp-procedural-db-get-data key)))

; One call of the procedure on a fresh grey image loaded from path, its
; result recorded under the name out: (before img drw) runs first and
; (after img drw out) once the call has returned; then the image is deleted.
(define (call-on-grey path mode sobel bruit out before after)
  (let* ((g (load-grey path))
         (img (car g)) (drw (cadr g)))
    (before img drw)
    (result out (ellipses mode img drw sobel bruit))
    (after img drw out)
    (gimp-image-delete img)))

; Calls the paths procedure; a calling error becomes the symbol error.
(define (ellipses-as-paths mode img drw sobel bruit verify)
  (catch 'error (vemo-hough-ellipse-paths mode img drw sobel bruit verify)))

; Calls the paths procedure with every option; a calling error becomes the
; symbol error.
(define (ellipses-as-paths2 mode img drw sobel bruit verify auto coverage layer)
  (catch 'error (vemo-hough-ellipse-paths2 mode img drw sobel bruit verify auto coverage layer)))

; The image's paths, top first: their count, then for each its name, its
; stroke count and the points of its first stroke.
(define (path-report img)
  (let* ((vs (gimp-image-get-vectors img)) (n (car vs)) (ids (cadr vs)))
    (result 'paths n)
    (let loop ((i 0))
      (if (< i n)
          (let* ((v (vector-ref ids i))
                 (strokes (gimp-vectors-get-strokes v)))
            (result 'name (car (gimp-item-get-name v)))
            (result 'strokes (car strokes))
            (result 'points (gimp-vectors-stroke-get-points v (vector-ref (cadr strokes) 0)))
            (loop (+ i 1)))))))
