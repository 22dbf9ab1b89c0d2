! A small Fortran host: one coupling step of the example network through the
! NXLINK module (include/nxlink.F90), its values named through nx_set and
! nx_get.
! Usage: example_host ENGINE MODEL_DIRECTORY MODEL_FILE
! Exit status 0 when the calculation was done and the compressor answered.
program example_host
    use nxlink
    use, intrinsic :: iso_c_binding, only: c_double, c_float, c_int32_t
    implicit none
    character(len=1024) :: engine, directory, model
    integer(c_int32_t) :: status, network, well, calculation, compressor
    real(c_double) :: power
    type(nx_boundary) :: boundary
    type(nx_tap_state) :: state

    if (command_argument_count() /= 3) then
        write (*, '(a)') 'usage: example_host ENGINE MODEL_DIRECTORY MODEL_FILE'
        error stop 2
    end if
    call get_command_argument(1, engine)
    call get_command_argument(2, directory)
    call get_command_argument(3, model)
    write (*, '(a, a)') 'NXLINK ', NX_VERSION

    status = 0
    ! Waits woken by what they wait for, not fixed polls of about 2 s a calculation; NXINI keeps it.
    call NXSETPROPS('FASTWAIT', 8, 1.0_c_float, status)
    call NXSETENGINEPATH(engine, len_trim(engine), status)
    ! Both texts as they stand; the blanks that pad the directory field are ignored.
    status = NX_TEXTS_AS_GIVEN
    call NXINI(directory, len(directory), model, len_trim(model), status)

    call NXNETID(' ', 1, network, status)
    call NXTAPID('W1', 2, NX_WELL, network, well, status)
    write (*, '(a, i0, a, i0)') 'well W1 tap ', well, ' status ', status

    ! Every value starts as 0, not set; only those given are set.
    boundary%temperature = 340
    boundary%gas_rate = 1.5_c_double
    call nx_set(well, boundary, status)
    write (*, '(a, i0)') 'NXSET W1 status ', status

    call NXCALC(calculation)
    write (*, '(a, i0)') 'calculation status ', calculation

    call nx_get(well, state, status)
    write (*, '(a, i0, a, g0, a, g0, a, g0, a)') 'NXGET W1 status ', status, ' pressure ', state%pressure, &
        ' Pa temperature ', state%temperature, ' K gas ', state%gas_rate, ' sm3/s'

    power = 0
    call NXCOMP('EXPORT', 6, power, compressor)
    write (*, '(a, f0.1, a, i0)') 'compressor EXPORT ', power, ' W status ', compressor

    call NXEND(status)
    if (calculation /= NX_DONE .or. well == 0 .or. compressor /= NX_DONE .or. power <= 0) error stop 1
end program example_host
